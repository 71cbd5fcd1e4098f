// First form: the run, sequences, statistics, feedback, skip and capture settings and the
// attribute readers are still missing.
// The runnable element: expts, blocks, surveys and the trial-like elements.
#pragma once

#include "Element.h"

namespace zentrel {

class Event : public Element
{
public:
    Event(int type, const QString &name) : Element(type, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
