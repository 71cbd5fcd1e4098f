// The script's one built-in systembeep: a tone of a frequency (Hz, 750 unless set) and a
// duration (ms, 250 unless set), both expressions read anew at every preparation.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/Stimulus.h"

namespace zentrel {

class SystemBeepBase : public Stimulus
{
public:
    SystemBeepBase();

    // No settings come from the defaults element.
    void applyDefaults() override {}
    // Owned once built: its stimulus part entered it under "systembeep" (so that expressions and
    // the build report find it) while the flag still read false, and nothing enters it again.
    bool isOwned() const override { return true; }
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // The expressions evaluated now, as integers.
    qint64 frequency() { return _frequency.evaluate().toLongLong(); }
    qint64 duration() { return _duration.evaluate().toLongLong(); }
    ScriptExpression &frequencyExpression() { return _frequency; }
    ScriptExpression &durationExpression() { return _duration; }

protected:
    ScriptExpression _frequency{ScriptValue(qint64(750))};
    ScriptExpression _duration{ScriptValue(qint64(250))};
};

} // namespace zentrel
