// First form: the response mode and its settings are still missing.
// The response element: a response mode that trials refer to.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Response : public Element
{
public:
    explicit Response(const QString &name) : Element(IT_RESPONSE, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
