// First form: the page text and its layout are still missing.
// The page element: one instruction page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Page : public Element
{
public:
    explicit Page(const QString &name) : Element(IT_PAGE, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
