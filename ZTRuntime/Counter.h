// First form: items, the selection pool, modes and rates are still missing.
// The counter element: a pool of numbers selected by its selection mode.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Counter : public Element
{
public:
    explicit Counter(const QString &name) : Element(IT_COUNTER, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
