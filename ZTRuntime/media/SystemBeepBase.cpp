/*
 * Answers reads and writes of the tone's two settings and passes other property ids on to
 * Stimulus.
 */
#include "media/SystemBeepBase.h"

#include "model/ZTKeywords.h"

namespace zentrel {

SystemBeepBase::SystemBeepBase() : Stimulus(IT_SYSTEMBEEP, QString()) {}

bool SystemBeepBase::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_FREQUENCY:
        // A read evaluates the expression anew rather than returning the value as it was set.
        value = _frequency.evaluate();
        return true;
    case PROP_DURATION:
        value = _duration.evaluate();
        return true;
    default:
        return Stimulus::getProperty(propertyId, value, index);
    }
}

bool SystemBeepBase::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_FREQUENCY:
        // No range is checked here, and a tone already made keeps its frequency until the next
        // prepare().
        _frequency.setValue(value);
        return true;
    case PROP_DURATION:
        _duration.setValue(value);
        return true;
    default:
        return Stimulus::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
