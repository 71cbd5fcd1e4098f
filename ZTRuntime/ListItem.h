// First form: options, responses and the widget are still missing.
// A list box question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class ListItem : public Element
{
public:
    explicit ListItem(const QString &name) : Element(IT_LISTBOX, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
