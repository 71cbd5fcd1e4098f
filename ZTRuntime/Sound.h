// First form: items, decoding and playback are still missing.
// The sound stimulus: audio items played on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Sound : public Element
{
public:
    explicit Sound(const QString &name) : Element(IT_SOUND, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
