// First form: the beep settings and playback are still missing.
// The script's one systembeep element: a tone played on a frame.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class SystemBeep : public Element
{
public:
    SystemBeep() : Element(IT_SYSTEMBEEP, QString()) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
