// First form: the shape settings and drawing are still missing.
// The shape stimulus: a rectangle, circle or triangle drawn on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Shape : public Element
{
public:
    explicit Shape(const QString &name) : Element(IT_SHAPE, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
