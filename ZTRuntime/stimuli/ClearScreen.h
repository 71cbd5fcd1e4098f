// The built-in clearscreen stimulus of one monitor: it fills the monitor's back buffer with the
// screen colour, or with its own colour once a script wrote one. The script makes one per
// monitor it uses (plus an unnamed copy of the first); it is never erased.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"

namespace zentrel {

class ClearScreen : public VisualStimulus
{
public:
    // 1-based monitor number m, named "monitor%1" with m + 1.
    explicit ClearScreen(int monitorNumber);
    // Unnamed, so a script reaches it by the type keyword alone; takes over the monitor.
    ClearScreen(const ClearScreen &other);
    ClearScreen &operator=(const ClearScreen &) = delete;

    void applyDefaults() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    bool stage() override;
    bool erase() override;

    int monitorNumber() const { return int(_monitorNumber.evaluate().toInteger()); }
    bool isCopy() const { return _isCopy; }
    // The screen colour while no colour was written, else the written one.
    ZTColor fillColor();

private:
    ColorExpression _color;
    bool _isCopy;
};

} // namespace zentrel
