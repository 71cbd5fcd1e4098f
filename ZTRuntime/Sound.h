// First form: decoding and playback are still missing; the item and selection settings are read
// as for every stimulus, its own are kept by id, and its output starts nothing yet.
// The sound stimulus: audio items played on a trial's frames.
#pragma once

#include "Stimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Sound : public Stimulus
{
public:
    explicit Sound(const QString &name) : Stimulus(IT_SOUND, name) {}

    void applyDefaults() override {}
    bool startOutput() override { return true; }
    bool setAttribute(const AttributeCommand &command) override
    {
        return readsAttribute(command.id) ? Stimulus::setAttribute(command) : readTableAttribute(command);
    }
};

} // namespace zentrel
