// First form: items, the selection pool, modes and rates are still missing.
// The list element: a pool of values selected by its selection mode.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class List : public Element
{
public:
    explicit List(const QString &name) : Element(IT_LIST, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
