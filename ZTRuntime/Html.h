// First form: the page, its resource text and drawing are still missing.
// The html stimulus: a web page shown on a trial's frames.
#pragma once

#include "Element.h"
#include "qt/VoiceOver.h"
#include "ZTKeywords.h"

namespace zentrel {

class Html : public Element
{
public:
    explicit Html(const QString &name) : Element(IT_HTML, name) {}

    // First form: /voiceover is read; the table attributes are kept by id, the others taken
    // unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        if (command.id == MEM_VOICEOVER)
            return parseVoiceOver(command.value, _voiceOver, _voiceOverSettings);
        return readTableAttribute(command);
    }

    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }

private:
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
};

} // namespace zentrel
