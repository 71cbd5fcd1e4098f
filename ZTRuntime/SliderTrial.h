// First form: the slider, its labels and its response are still missing.
// A trial that asks for a position on a slider.
#pragma once

#include "Trial.h"

namespace zentrel {

class SliderTrial : public Trial
{
public:
    explicit SliderTrial(const QString &name) : Trial(IT_SLIDERTRIAL, name) {}
};

} // namespace zentrel
