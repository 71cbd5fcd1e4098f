// First form: range, labels, responses and the widget are still missing.
// A slider question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class SliderItem : public Element
{
public:
    explicit SliderItem(const QString &name) : Element(IT_SLIDER, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
