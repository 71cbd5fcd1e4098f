// First form: the text box settings, responses and the widget are still missing.
// A text box question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class TextboxItem : public Element
{
public:
    explicit TextboxItem(const QString &name) : Element(IT_TEXTBOX, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
