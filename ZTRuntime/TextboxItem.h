// First form: the text box settings and the widget are still missing; the mask and the shared
// question settings are read.
// A text box question of a survey page.
#pragma once

#include "ZTKeywords.h"
#include "survey/QuestionItem.h"

#include <QList>
#include <QRegExp>

namespace zentrel {

class TextboxItem : public survey::QuestionItem
{
public:
    explicit TextboxItem(const QString &name) : QuestionItem(IT_TEXTBOX, name) {}
    // The "other" text box a buttons item makes for itself.
    TextboxItem(PropertyBag *parent, const QString &name, bool owned) : QuestionItem(IT_TEXTBOX, parent, name, owned) {}

    bool setAttribute(const AttributeCommand &command) override;

    const QList<QRegExp> &maskPatterns() const { return _mask; }
    int keyboardType() const { return _keyboardType; }

private:
    QList<QRegExp> _mask;
    int _keyboardType = 0;
};

} // namespace zentrel
