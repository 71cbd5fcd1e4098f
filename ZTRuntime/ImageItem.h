// First form: drawing is still missing; the items go to the item's own picture, the image size
// and the shared item settings are read.
// An image of a survey page.
#pragma once

#include "CaptionItem.h"
#include "ScriptExpression.h"

namespace zentrel {

class Picture;

class ImageItem : public CaptionItem
{
public:
    explicit ImageItem(const QString &name);
    ~ImageItem() override;

    bool setAttribute(const AttributeCommand &command) override;

    // The picture that shows the items; made with the item, owned by the script when there is one.
    Picture *picture() const { return _picture; }
    // /imagesize: the box the image is fitted into; empty when not set.
    const ScriptExpression &imageWidth() const { return _imageWidth; }
    const ScriptExpression &imageHeight() const { return _imageHeight; }

private:
    Picture *_picture = nullptr;
    ScriptExpression _imageWidth;
    ScriptExpression _imageHeight;
};

} // namespace zentrel
