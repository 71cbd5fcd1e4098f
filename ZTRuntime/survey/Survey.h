// First form: pages, the survey data file and the run are still missing; a survey records
// nothing.
// The survey element: a block of survey pages.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {
namespace survey {

class Survey : public Event
{
public:
    explicit Survey(const QString &name) : Event(IT_SURVEY, name) {}

    virtual bool hasRecordedData() const { return false; }
};

} // namespace survey
} // namespace zentrel
