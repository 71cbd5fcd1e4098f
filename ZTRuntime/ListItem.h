// First form: the widget is still missing; the options and the shared question settings are read.
// A list box question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/OptionItem.h"

namespace zentrel {

class ListItem : public survey::OptionItem
{
public:
    explicit ListItem(const QString &name) : OptionItem(IT_LISTBOX, name) {}
};

} // namespace zentrel
