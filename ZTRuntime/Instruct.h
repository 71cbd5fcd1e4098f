// First form: the instruction page settings, windows and keyboard use are still missing.
// The script's one instruct element: settings of the instruction pages.
#pragma once

#include "Element.h"
#include "Logger.h"
#include "ZTKeywords.h"

#include <QList>

namespace zentrel {

class Instruct : public Element
{
public:
    Instruct() : Element(IT_INSTRUCT, QString()) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }

    // First form: the pages are logged, not shown, until the instruction windows exist.
    virtual void showTextPage(Element *owner, const QString &text)
    {
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Instruction page of %1: %2").arg(owner ? owner->name() : QString(), text));
    }
    virtual void showInstructionPages(Element *owner, const QList<Element *> &pages)
    {
        for (Element *page : pages)
            showTextPage(owner, page ? page->name() : QString());
    }
};

} // namespace zentrel
