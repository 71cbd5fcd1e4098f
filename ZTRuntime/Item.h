// First form: the item texts and their operations are still missing.
// The item element: a numbered list of texts that stimuli show.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Item : public Element
{
public:
    explicit Item(const QString &name) : Element(IT_ITEM, name) {}

    // First form: the attribute readers are missing; /items and the numbered /1, /2 ... are
    // taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        bool numbered = !command.name.isEmpty();
        for (const QChar c : command.name)
            numbered = numbered && c.isDigit();
        return command.id >= 0 || numbered || Element::setAttribute(command);
    }
};

} // namespace zentrel
