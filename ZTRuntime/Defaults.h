// First form: the built-in settings, the window settings, the control keys and the finish page
// are still missing; the screen colour is a plain colour until colour expressions exist.
// The script's single defaults element.
#pragma once

#include "Element.h"
#include "ZTColor.h"
#include "ZTKeywords.h"

namespace zentrel {

class Defaults : public Element
{
public:
    Defaults() : Element(IT_DEFAULTS, QString()) {}

    // Hands the window size, aspect ratio and full-screen settings to the display.
    virtual void applyWindowSettings() {}

    ZTColor _screenColor{0xFF000000u};
    bool _screenColorGiven = false;
};

} // namespace zentrel
