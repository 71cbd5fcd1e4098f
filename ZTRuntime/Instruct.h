// First form: the instruction page settings, windows and keyboard use are still missing.
// The script's one instruct element: settings of the instruction pages.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Instruct : public Element
{
public:
    Instruct() : Element(IT_INSTRUCT, QString()) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
