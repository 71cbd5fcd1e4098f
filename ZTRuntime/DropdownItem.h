// First form: options and the widget are still missing; the shared question settings are read.
// A dropdown question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/QuestionItem.h"

namespace zentrel {

class DropdownItem : public survey::QuestionItem
{
public:
    explicit DropdownItem(const QString &name) : QuestionItem(IT_DROPDOWN, name) {}
};

} // namespace zentrel
