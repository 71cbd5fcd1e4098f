// First form: options and the widget are still missing; the shared question settings are read.
// A list box question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/QuestionItem.h"

namespace zentrel {

class ListItem : public survey::QuestionItem
{
public:
    explicit ListItem(const QString &name) : QuestionItem(IT_LISTBOX, name) {}
};

} // namespace zentrel
