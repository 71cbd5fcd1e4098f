// First form: the text box settings, responses and the widget are still missing; the caption,
// mask and simulated-answer attributes are read.
// A text box question of a survey page.
#pragma once

#include "Element.h"
#include "ZTKeywords.h"

#include <QList>
#include <QRegExp>

namespace zentrel {

class List;

class TextboxItem : public Element
{
public:
    explicit TextboxItem(const QString &name) : Element(IT_TEXTBOX, name) {}
    // The "other" text box a buttons item makes for itself.
    TextboxItem(PropertyBag *parent, const QString &name, bool owned) : Element(IT_TEXTBOX, parent, name, owned) {}

    bool setAttribute(const AttributeCommand &command) override;

    const QString &caption() const { return _caption; }
    void setCaption(const QString &caption) { _caption = caption; }
    const QString &subcaption() const { return _subcaption; }
    const QList<QRegExp> &maskPatterns() const { return _mask; }
    int keyboardType() const { return _keyboardType; }
    List *monkeyResponses() const { return _monkeyResponses; }

private:
    QString _caption;
    QString _subcaption;
    QList<QRegExp> _mask;
    int _keyboardType = 0;
    List *_monkeyResponses = nullptr;  // owned by the script
};

} // namespace zentrel
