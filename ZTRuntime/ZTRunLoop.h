// The process-wide input pump: bounded waits against the stopwatch, the queue of copied input
// events and the update list that is updated once per pump.
#pragma once

namespace zentrel {

class ZTRunLoop
{
public:
    // Updates the update list once (when the run loop exists), then processes pending events once
    // without waiting and delivers deferred deletions.
    static void processEventsOnce();
};

} // namespace zentrel
// First form: the queue, the waits, the event filter and the update list are still missing.
