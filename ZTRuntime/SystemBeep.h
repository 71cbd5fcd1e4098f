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

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
