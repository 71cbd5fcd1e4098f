// First form: drawing, staging and the monitor attribute are still missing.
// The built-in clearscreen stimulus of one monitor: it clears the monitor to the screen colour.
#pragma once

#include "VisualStimulus.h"

namespace zentrel {

class ClearScreen : public VisualStimulus
{
public:
    // 1-based monitor number m, named "monitor%1" with m + 1.
    explicit ClearScreen(int monitorNumber);
    // Unnamed, so a script reaches it by the type keyword alone; takes over the monitor.
    ClearScreen(const ClearScreen &other);
    ClearScreen &operator=(const ClearScreen &) = delete;

    void applyDefaults() override {}

    int monitorNumber() const { return _monitorNumber; }
    bool isCopy() const { return _isCopy; }

private:
    int _monitorNumber;
    bool _isCopy;
};

} // namespace zentrel
