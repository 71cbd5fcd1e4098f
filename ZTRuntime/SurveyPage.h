// First form: the questions, layout and navigation of the page are still missing.
// One page of a survey, run like a trial.
#pragma once

#include "Trial.h"

namespace zentrel {

class SurveyPage : public Trial
{
public:
    explicit SurveyPage(const QString &name) : Trial(IT_SURVEYPAGE, name) {}
};

} // namespace zentrel
