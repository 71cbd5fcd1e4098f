// First form: the page, its resource text and drawing are still missing.
// The html stimulus: a web page shown on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Html : public Element
{
public:
    explicit Html(const QString &name) : Element(IT_HTML, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
