// First form: items, image loading and drawing are still missing.
// The picture stimulus: image items shown on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Picture : public Element
{
public:
    explicit Picture(const QString &name) : Element(IT_PICTURE, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
