// First form: the clock settings, timing and drawing are still missing.
// The clock stimulus: a running or counting-down time display.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Clock : public Element
{
public:
    explicit Clock(const QString &name) : Element(IT_CLOCK, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
