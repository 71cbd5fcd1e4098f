// First form: the plug-in host, its settings and the gaze data are still missing.
// The eyetracker element: the eye tracker of a run and its gaze data.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

namespace zentrel {

class EyeTrackerEngine : public Element
{
public:
    explicit EyeTrackerEngine(const QString &name) : Element(IT_EYETRACKER, name) {}

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
