// First form: the questions, layout and navigation of the page are still missing; its texts and
// the navigation buttons' placement are read.
// One page of a survey, run like a trial.
#pragma once

#include "PairSettings.h"
#include "Trial.h"

namespace zentrel {

class SurveyPage : public Trial
{
public:
    explicit SurveyPage(const QString &name) : Trial(IT_SURVEYPAGE, name) {}

    // The caption, subcaption and navigation texts, then the trial's attributes.
    bool setAttribute(const AttributeCommand &command) override;

    // The navigation buttons' positions and size.
    const PairSettings &pairs() const { return _pairs; }

private:
    PairSettings _pairs;
};

} // namespace zentrel
