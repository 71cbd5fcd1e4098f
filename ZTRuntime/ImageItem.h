// First form: the image's placement and drawing are still missing; its items are read into the
// item's own picture.
// An image of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Picture;

class ImageItem : public Element
{
public:
    explicit ImageItem(const QString &name);
    ~ImageItem() override;

    bool setAttribute(const AttributeCommand &command) override;

    // The picture that shows the items; made with the item, owned by the script when there is one.
    Picture *picture() const { return _picture; }

private:
    Picture *_picture = nullptr;
};

} // namespace zentrel
