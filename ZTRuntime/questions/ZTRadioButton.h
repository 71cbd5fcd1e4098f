// The radio button of survey radio-button items: its label wraps to the width it is given and
// rich labels are drawn as rich text; its exclusivity is the item's, not the toolkit's.
#pragma once

#include "questions/ZTWrappingButton.h"

#include <QRadioButton>

namespace zentrel {

class ZTRadioButton : public ZTWrappingButton<QRadioButton>
{
public:
    explicit ZTRadioButton(QWidget *parent = nullptr);
};

} // namespace zentrel
