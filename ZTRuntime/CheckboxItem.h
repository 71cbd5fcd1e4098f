// First form: options, responses and the widgets are still missing.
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
