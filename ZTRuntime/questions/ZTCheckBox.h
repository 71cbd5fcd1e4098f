// The check box of survey check-box items: its label wraps to the width it is given and rich
// labels are drawn as rich text.
#pragma once

#include "questions/ZTWrappingButton.h"

#include <QCheckBox>

namespace zentrel {

class ZTCheckBox : public ZTWrappingButton<QCheckBox>
{
public:
    explicit ZTCheckBox(QWidget *parent = nullptr);
};

} // namespace zentrel
