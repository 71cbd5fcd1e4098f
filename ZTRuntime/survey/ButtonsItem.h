// First form: the buttons and the widgets are still missing; the "other" option, the options and
// the shared question settings are read.
// The common part of the radio-button and check-box questions: captions, the option texts and
// the "other" option with its text box.
#pragma once

#include "survey/OptionItem.h"

#include <QStringList>

namespace zentrel {

class TextboxItem;

namespace survey {

class ButtonsItem : public OptionItem
{
public:
    ButtonsItem(int type, const QString &name) : OptionItem(type, name) {}

    bool setAttribute(const AttributeCommand &command) override;

    // /other: a caption in double quotes (a text box this item owns) or the name of a textbox
    // item; the option text joins options and optionIndex is its position.
    bool parseOtherOption(const QString &value, TextboxItem *&textbox, int &optionIndex, QStringList &options);

    TextboxItem *otherTextbox() const { return _otherTextbox; }
    int otherOption() const { return _otherOption; }

private:
    TextboxItem *_otherTextbox = nullptr;  // owned by the script
    int _otherOption = -1;
};

} // namespace survey
} // namespace zentrel
