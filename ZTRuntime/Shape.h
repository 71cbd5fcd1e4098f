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
    // A shape another element makes and draws into (a trial's /draw).
    Shape(PropertyBag *parent, const QString &name, bool owned) : Element(IT_SHAPE, parent, name, owned) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
