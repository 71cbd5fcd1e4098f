// First form: the automatic responder, its settings and its response thread are still missing:
// no response is generated, so an automated run's trials wait for their timeouts.
// The script's one monkey element: the automatic responder.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Trial;

class Monkey : public Element
{
public:
    Monkey() : Element(IT_MONKEY, QString()) {}

    // Starts the response thread that answers the trial for the input-device kind; false when no
    // response can be made.
    virtual bool generateResponse(Trial *trial, int inputKind)
    {
        Q_UNUSED(trial) Q_UNUSED(inputKind)
        return false;
    }
    virtual bool isResponseThreadBusy() const { return false; }
    virtual void cancelResponseThread() {}
    // Readies the selector that picks correct responses for the trial.
    virtual void prepareCorrectSelector(Trial *trial) { Q_UNUSED(trial) }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
