// First form: the beep's schema checks and its item settings are still missing.
// The script's one built-in systembeep: a tone of a frequency (Hz) and a duration (ms).
#pragma once

#include "ScriptExpression.h"
#include "Stimulus.h"

namespace zentrel {

class SystemBeepBase : public Stimulus
{
public:
    SystemBeepBase();

    // No settings come from the defaults element.
    void applyDefaults() override {}
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    ScriptExpression &frequency() { return _frequency; }
    ScriptExpression &duration() { return _duration; }

protected:
    ScriptExpression _frequency{ScriptValue(qint64(750))};
    ScriptExpression _duration{ScriptValue(qint64(250))};
};

} // namespace zentrel
