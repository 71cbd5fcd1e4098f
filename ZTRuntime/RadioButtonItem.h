// First form: options, responses and the widgets are still missing.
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
