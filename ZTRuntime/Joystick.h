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

    // First form: no controller is opened; an automated run's posted codes are read back.
    virtual bool activate() { return false; }
    // The next response code, -1 when none.
    int nextResponseCode()
    {
        const int code = _pendingCode;
        _pendingCode = -1;
        return code;
    }
    void postResponse(int code) { _pendingCode = code; }

private:
    int _pendingCode = -1;
};

} // namespace zentrel
