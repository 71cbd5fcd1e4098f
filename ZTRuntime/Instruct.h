// First form: the instruction page settings, windows and keyboard use are still missing.
// The script's one instruct element: settings of the instruction pages.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

class QEvent;

namespace zentrel {

class Instruct : public Element
{
public:
    Instruct() : Element(IT_INSTRUCT, QString()) {}

    // The automatic responder's next or previous response of the page shown.
    // First form: instruction pages are not shown yet, so there is no page to answer.
    virtual QEvent *generateMonkeyResponse(bool correct)
    {
        Q_UNUSED(correct)
        return nullptr;
    }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
