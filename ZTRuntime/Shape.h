// First form: the shape settings and drawing are still missing; the placement, item and
// selection settings are read as for every visual stimulus, its own are kept by id.
// The shape stimulus: a rectangle, circle or triangle drawn on a trial's frames.
#pragma once

#include "VisualStimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Shape : public VisualStimulus
{
public:
    explicit Shape(const QString &name) : VisualStimulus(IT_SHAPE, name) {}
    // A shape another element makes and draws into (a trial's /draw).
    Shape(PropertyBag *parent, const QString &name, bool owned) : VisualStimulus(IT_SHAPE, parent, name, owned) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        return readsAttribute(command.id) ? VisualStimulus::setAttribute(command) : readTableAttribute(command);
    }
};

} // namespace zentrel
