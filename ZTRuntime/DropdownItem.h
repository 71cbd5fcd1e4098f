// First form: options, responses and the widget are still missing.
// A dropdown question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class DropdownItem : public Element
{
public:
    explicit DropdownItem(const QString &name) : Element(IT_DROPDOWN, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
