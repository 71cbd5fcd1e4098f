// First form: the button settings, drawing and clicks are still missing.
// The button stimulus: a clickable button on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Button : public Element
{
public:
    explicit Button(const QString &name) : Element(IT_BUTTON, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
