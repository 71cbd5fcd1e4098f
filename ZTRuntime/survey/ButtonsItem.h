// First form: the buttons, their responses and the widgets are still missing; the caption,
// "other" option and simulated-answer attributes are read.
// The common part of the radio-button and check-box questions: captions, the option texts and
// the "other" option with its text box.
#pragma once

#include "Element.h"

#include <QStringList>

namespace zentrel {

class List;
class TextboxItem;

namespace survey {

class ButtonsItem : public Element
{
public:
    ButtonsItem(int type, const QString &name) : Element(type, name) {}

    bool setAttribute(const AttributeCommand &command) override;

    // /other: a caption in double quotes (a text box this item owns) or the name of a textbox
    // item; the option text joins options and optionIndex is its position.
    bool parseOtherOption(const QString &value, TextboxItem *&textbox, int &optionIndex, QStringList &options);

    const QString &caption() const { return _caption; }
    const QString &subcaption() const { return _subcaption; }
    const QStringList &options() const { return _options; }
    TextboxItem *otherTextbox() const { return _otherTextbox; }
    int otherOption() const { return _otherOption; }
    List *monkeyResponses() const { return _monkeyResponses; }

private:
    QString _caption;
    QString _subcaption;
    QStringList _options;
    TextboxItem *_otherTextbox = nullptr;  // owned by the script
    int _otherOption = -1;
    List *_monkeyResponses = nullptr;      // owned by the script
};

} // namespace survey
} // namespace zentrel
