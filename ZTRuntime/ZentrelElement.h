// First form: the properties applicationmode, build, releasedate and version are still missing.
// The built-in object zentrel: facts about the running program.
#pragma once

#include "PropertyBag.h"
#include "ZTKeywords.h"

namespace zentrel {

class ZentrelElement : public PropertyBag
{
public:
    ZentrelElement() : PropertyBag(IT_ZENTREL, QString(), nullptr, false) {}
};

} // namespace zentrel
