// First form: items, measuring, drawing and every text setting are still missing.
// The text stimulus: items of text shown on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Text : public VisualStimulus
{
public:
    explicit Text(const QString &name) : VisualStimulus(IT_TEXT, name) {}

    void applyDefaults() override {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
