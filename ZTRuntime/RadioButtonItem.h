// First form: the buttons and the widgets are still missing; the settings are read by the base.
// A radio button question of a survey page.
#pragma once

#include "survey/ButtonsItem.h"
#include "ZTKeywords.h"

namespace zentrel {

class RadioButtonItem : public survey::ButtonsItem
{
public:
    explicit RadioButtonItem(const QString &name) : ButtonsItem(IT_RADIOBUTTONS, name) {}
};

} // namespace zentrel
