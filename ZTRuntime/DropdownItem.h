// First form: the widget is still missing; the options and the shared question settings are read.
// A dropdown question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/OptionItem.h"

namespace zentrel {

class DropdownItem : public survey::OptionItem
{
public:
    explicit DropdownItem(const QString &name) : OptionItem(IT_DROPDOWN, name) {}
};

} // namespace zentrel
