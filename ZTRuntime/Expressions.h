// First form: the members are kept unread; reading a member by name comes with the expression
// evaluation of its text.
// The expressions element: user-defined members that are named expressions.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Expressions : public Element
{
public:
    Expressions() : Element(IT_EXPRESSIONS, QString()) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        return !command.name.isEmpty() || Element::setAttribute(command);
    }
};

} // namespace zentrel
