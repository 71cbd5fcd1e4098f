// First form: the page, its resource text and drawing are still missing; /voiceover, the
// placement, item and selection settings are read as for every visual stimulus, its own are kept
// by id.
// The html stimulus: a web page shown on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "qt/VoiceOver.h"
#include "ZTKeywords.h"

namespace zentrel {

class Html : public VisualStimulus
{
public:
    explicit Html(const QString &name) : VisualStimulus(IT_HTML, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        if (command.id == MEM_VOICEOVER)
            return parseVoiceOver(command.value, _voiceOver, _voiceOverSettings);
        return readsAttribute(command.id) ? VisualStimulus::setAttribute(command) : readTableAttribute(command);
    }
    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }

private:
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
};

} // namespace zentrel
