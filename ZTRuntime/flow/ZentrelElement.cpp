/*
 * Answers four facts about the running program, asking for each one anew at every read; an id
 * outside the four gives false and leaves the value as it was.
 */
#include "flow/ZentrelElement.h"

#include "app/Environment.h"
#include "values/ScriptValue.h"

namespace zentrel {

bool ZentrelElement::getProperty(int propertyId, ScriptValue &value, int index)
{
    Q_UNUSED(index)
    switch (propertyId) {
    case PROP_APPLICATIONMODE:
        value = qint64(applicationMode());
        return true;
    case PROP_BUILD:
        value = buildNumber();
        return true;
    case PROP_RELEASEDATE:
        value = releaseDate();
        return true;
    case PROP_VERSION:
        value = applicationVersion();
        return true;
    default:
        return false;
    }
}

} // namespace zentrel
