// First form: playback and drawing are still missing; the placement, item and
// selection settings are read as for every visual stimulus, its own are kept by id.
// The video stimulus: video items played on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Video : public VisualStimulus
{
public:
    explicit Video(const QString &name) : VisualStimulus(IT_VIDEO, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        return readsAttribute(command.id) ? VisualStimulus::setAttribute(command) : readTableAttribute(command);
    }
};

} // namespace zentrel
