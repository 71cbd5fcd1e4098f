// First form: the caption text, font and placement are still missing.
// A caption of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class CaptionItem : public Element
{
public:
    explicit CaptionItem(const QString &name) : Element(IT_CAPTION, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
