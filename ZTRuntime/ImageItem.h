// First form: the image, placement and drawing are still missing.
// An image of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class ImageItem : public Element
{
public:
    explicit ImageItem(const QString &name) : Element(IT_IMAGE, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
