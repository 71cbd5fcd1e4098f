// First form: options, responses and the widgets are still missing.
// A checkbox question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class CheckboxItem : public Element
{
public:
    explicit CheckboxItem(const QString &name) : Element(IT_CHECKBOXES, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
