// First form: items, playback and drawing are still missing.
// The video stimulus: video items played on a trial's frames.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class Video : public Element
{
public:
    explicit Video(const QString &name) : Element(IT_VIDEO, name) {}

    // First form: the table attributes are read and kept by id; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return readTableAttribute(command);
    }
};

} // namespace zentrel
