// First form: the pointer properties and member functions are still missing.
// The built-in object mouse: the pointer's position and buttons.
#pragma once

#include "PropertyBag.h"
#include "ZTKeywords.h"

namespace zentrel {

class Mouse : public PropertyBag
{
public:
    Mouse() : PropertyBag(IT_MOUSE, QString(), nullptr, false) {}
};

} // namespace zentrel
