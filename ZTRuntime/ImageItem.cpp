#include "ImageItem.h"

#include "Picture.h"
#include "Script.h"

namespace zentrel {

ImageItem::ImageItem(const QString &name)
    : Element(IT_IMAGE, name), _picture(new Picture(this, qualifiedItemName(this, QStringLiteral("picture"))))
{
}

ImageItem::~ImageItem()
{
    if (!owningScript())
        delete _picture;
}

bool ImageItem::setAttribute(const AttributeCommand &command)
{
    if (command.id != MEM_ITEMS)
        return readTableAttribute(command);
    // Messages belong to the image item; the items go to its picture.
    if (!parseImageItemsAttribute(_picture, command.value))
        return false;
    _picture->setupItems();
    return true;
}

} // namespace zentrel
