// The one clock of a run: a reading of the monotonic performance counter (1 GHz ticks), with
// elapsed times in whole or fractional ms and whole microseconds, always truncated.
#pragma once

#include <QtGlobal>

namespace zentrel {

class PrecisionTimer
{
public:
    explicit PrecisionTimer(bool startNow = false) : _reading(startNow ? counter() : 0) {}

    qint64 start() { return _reading = counter(); }
    bool isStarted() const { return _reading > 0; }
    qint64 reading() const { return _reading; }

    double elapsedMsecs() const;
    qint64 elapsedWholeMsecs() const;
    qint64 elapsedUsecs() const;

    static double tickMsecs();
    static qint64 frequency();
    static qint64 counter();

private:
    qint64 _reading;
};

// Burns the processor until ms have passed; no event is processed meanwhile.
void spinWaitMsecs(qint64 ms);

} // namespace zentrel
// First form: the test clock override and waitMsecsProcessingEvents are still missing.
