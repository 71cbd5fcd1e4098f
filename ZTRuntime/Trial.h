// First form: frames, responses, scoring and the run are still missing.
// The trial: stimulus frames presented on display-frame times, and one response.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {

class Trial : public Event
{
public:
    explicit Trial(const QString &name) : Event(IT_TRIAL, name) {}

protected:
    // The trial-like kinds (likert, openended, slidertrial, surveypage).
    Trial(int type, const QString &name) : Event(type, name) {}
};

} // namespace zentrel
