// First form: a plain element; the stimulus base, drawing and the monitor attribute come with
// the stimuli.
// The built-in clearscreen stimulus of one monitor: it clears the monitor to the screen colour.
#pragma once

#include "Element.h"

namespace zentrel {

class ClearScreen : public Element
{
public:
    // 1-based monitor number m, named "monitor%1" with m + 1.
    explicit ClearScreen(int monitorNumber);
    // Unnamed, so a script reaches it by the type keyword alone; takes over the monitor.
    ClearScreen(const ClearScreen &other);
    ClearScreen &operator=(const ClearScreen &) = delete;

    int monitorNumber() const { return _monitorNumber; }
    bool isCopy() const { return _isCopy; }

private:
    int _monitorNumber;
    bool _isCopy;
};

} // namespace zentrel
