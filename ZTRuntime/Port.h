// First form: the port device, items and signals are still missing.
// The port stimulus: values written to a serial or parallel port on a frame.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Port : public Element
{
public:
    explicit Port(const QString &name) : Element(IT_PORT, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
