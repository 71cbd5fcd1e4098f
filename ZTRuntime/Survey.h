// First form: the page sequence, the survey's data file and the run are still missing.
// The survey: runs survey pages like a block runs trials.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {

class Survey : public Event
{
public:
    explicit Survey(const QString &name) : Event(IT_SURVEY, name) {}
};

} // namespace zentrel
