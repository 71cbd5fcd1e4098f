// First form: the display order, the displayed texts and the option properties are still missing;
// the option texts and values are read.
// The common part of the questions answered by choosing among listed options: drop-downs, list
// boxes, radio buttons and check boxes.
#pragma once

#include "survey/QuestionItem.h"

#include <QStringList>

namespace zentrel {
namespace survey {

class OptionItem : public QuestionItem
{
public:
    OptionItem(int type, const QString &name) : QuestionItem(type, name) {}

    // /options and /optionvalues; the shared question settings go to the base.
    bool setAttribute(const AttributeCommand &command) override;

    const QStringList &options() const { return _options; }
    const QStringList &optionValues() const { return _optionValues; }

protected:
    QStringList _options;  // as written; inline expressions are expanded when shown
    QStringList _optionValues;
};

} // namespace survey
} // namespace zentrel
