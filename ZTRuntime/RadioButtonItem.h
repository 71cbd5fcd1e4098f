// First form: options, responses and the widgets are still missing.
// A radio button question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class RadioButtonItem : public Element
{
public:
    explicit RadioButtonItem(const QString &name) : Element(IT_RADIOBUTTONS, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
