// The built-in object zentrel: read-only facts about the running program.
#pragma once

#include "model/PropertyBag.h"
#include "model/ZTKeywords.h"

namespace zentrel {

class ZentrelElement : public PropertyBag
{
public:
    ZentrelElement() : PropertyBag(IT_ZENTREL, QString(), nullptr, false) {}

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
};

} // namespace zentrel
