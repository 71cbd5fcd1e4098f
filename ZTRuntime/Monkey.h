// First form: the automatic responder, its settings and its response thread are still missing.
// The script's one monkey element: the automatic responder.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Monkey : public Element
{
public:
    Monkey() : Element(IT_MONKEY, QString()) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
