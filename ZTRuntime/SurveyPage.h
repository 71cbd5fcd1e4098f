// First form: the questions, layout and navigation of the page are still missing; its texts are
// read.
// One page of a survey, run like a trial.
#pragma once

#include "Trial.h"

namespace zentrel {

class SurveyPage : public Trial
{
public:
    explicit SurveyPage(const QString &name) : Trial(IT_SURVEYPAGE, name) {}

    // The caption, subcaption and navigation texts, then the trial's attributes.
    bool setAttribute(const AttributeCommand &command) override;
};

} // namespace zentrel
