// First form: image loading and drawing are still missing; the placement, item and selection
// attributes are read as for every visual stimulus.
// The picture stimulus: image items shown on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Picture : public VisualStimulus
{
public:
    explicit Picture(const QString &name) : VisualStimulus(IT_PICTURE, name) {}
    // The picture of an image item, owned by the item.
    Picture(PropertyBag *parent, const QString &name) : VisualStimulus(IT_PICTURE, parent, name, true) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        // First form: these two are read and kept by id until images are drawn.
        if (command.id == MEM_NUMITEMS || command.id == MEM_TRANSPARENTCOLOR)
            return readTableAttribute(command);
        return VisualStimulus::setAttribute(command);
    }
};

} // namespace zentrel
