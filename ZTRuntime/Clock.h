// First form: the clock settings, timing and drawing are still missing; the placement, item and
// selection settings are read as for every visual stimulus, its own are kept by id.
// The clock stimulus: a running or counting-down time display.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Clock : public VisualStimulus
{
public:
    explicit Clock(const QString &name) : VisualStimulus(IT_CLOCK, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        return readsAttribute(command.id) ? VisualStimulus::setAttribute(command) : readTableAttribute(command);
    }
};

} // namespace zentrel
