// First form: the controller properties and member functions are still missing.
// The built-in object joystick: the game controller's axes and buttons.
#pragma once

#include "PropertyBag.h"
#include "ZTKeywords.h"

namespace zentrel {

class Joystick : public PropertyBag
{
public:
    Joystick() : PropertyBag(IT_JOYSTICK, QString(), nullptr, false) {}
};

} // namespace zentrel
