// First form: the response pad device and its signals are still missing.
// The xid stimulus: signals sent to a response pad on a frame.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class XIDStimulus : public Element
{
public:
    explicit XIDStimulus(const QString &name) : Element(IT_XID, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
