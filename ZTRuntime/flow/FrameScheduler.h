// The clock of one presentation of frames: opened at a vertical blank, it gives each frame's due
// time, presents a frame in two halves and tells where the frame reached the screen.
#pragma once

#include "app/PrecisionTimer.h"

namespace zentrel {

class GraphicsBase;

class FrameScheduler
{
public:
    // A presentation on the display with frames a period apart; the last opening is forgotten.
    void reset(GraphicsBase *display, FractionalMs period);
    // Pending events and deferred deletions first, then the wait for the first blank after now;
    // the frame clock starts at that blank's own time, not at this thread's wake-up after it.
    void open();
    // When frame k is complete: (k + 1) periods after the opening, truncated to whole µs. Computed,
    // not accumulated, so a late frame does not shift the later ones.
    Microseconds due(int k) const;
    // The frame clock in whole µs, truncated, as the due times are.
    Microseconds elapsed() const { return _timer.elapsedWholeUs(); }
    // Feedback onsets and durations are measured on it too.
    const PrecisionTimer &timer() const { return _timer; }

    // A frame is presented in two halves: prepare updates the display, after which the caller
    // stages the frame into the back buffer; swap flips it when a redraw is pending and keeps
    // when the frame left for the screen.
    bool prepare();
    bool swap();
    // Where the frame last swapped reached the screen, on the frame clock: the first blank after
    // its swap on the pacer's timeline; where the pacer keeps none, the frame clock less a period.
    Nanoseconds onset() const;

private:
    GraphicsBase *_display = nullptr;  // not owned
    FractionalMs _period{1000.0 / 60.0};
    PrecisionTimer _timer{true};
    // The opening blank's msc when the pacer keeps a timeline of blanks, else -1.
    qint64 _openingMsc = -1;
    MonotonicTime _preparedAt;
    // When the current frame's swap completed, or its presentation ended.
    MonotonicTime _presentedAt;
};

} // namespace zentrel
