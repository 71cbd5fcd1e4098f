// First form: the button settings, drawing and clicks are still missing; the placement, item and
// selection settings are read as for every visual stimulus, its own are kept by id.
// The button stimulus: a clickable button on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Button : public VisualStimulus
{
public:
    explicit Button(const QString &name) : VisualStimulus(IT_BUTTON, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        return readsAttribute(command.id) ? VisualStimulus::setAttribute(command) : readTableAttribute(command);
    }
};

} // namespace zentrel
