// First form: the page file, its resource text and the browser view are still missing.
// The htmlpage element: one instruction page shown as a web page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class HtmlPage : public Element
{
public:
    explicit HtmlPage(const QString &name) : Element(IT_HTMLPAGE, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
