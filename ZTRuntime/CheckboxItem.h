// First form: the buttons and the widgets are still missing; the settings are read by the base.
// A checkbox question of a survey page.
#pragma once

#include "survey/ButtonsItem.h"
#include "ZTKeywords.h"

namespace zentrel {

class CheckboxItem : public survey::ButtonsItem
{
public:
    explicit CheckboxItem(const QString &name) : ButtonsItem(IT_CHECKBOXES, name) {}
};

} // namespace zentrel
