// First form: the handle, ticks and the widget are still missing; the shared question settings
// (with the range and labels) are read.
// A slider question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/QuestionItem.h"

namespace zentrel {

class SliderItem : public survey::QuestionItem
{
public:
    explicit SliderItem(const QString &name) : QuestionItem(IT_SLIDER, name) {}
};

} // namespace zentrel
