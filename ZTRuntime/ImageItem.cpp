#include "ImageItem.h"

#include "Picture.h"
#include "Script.h"

namespace zentrel {

ImageItem::ImageItem(const QString &name)
    : CaptionItem(IT_IMAGE, name), _picture(new Picture(this, qualifiedItemName(this, QStringLiteral("picture"))))
{
}

ImageItem::~ImageItem()
{
    if (!owningScript())
        delete _picture;
}

bool ImageItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ITEMS:
        // Messages belong to the image item; the items go to its picture.
        if (!parseImageItemsAttribute(_picture, command.value))
            return false;
        _picture->setupItems();
        return true;
    case MEM_IMAGESIZE:
        if (!parseSizeAttribute(command.value, _imageWidth, _imageHeight, sizeDefaultUnitFor(type(), command.id)))
            return false;
        // The picture is sized to the same box.
        _picture->setSizeExpressions(_imageHeight, _imageWidth);
        return true;
    default:
        return CaptionItem::setAttribute(command);
    }
}

} // namespace zentrel
