// First form: the rating scale, its widgets and its response are still missing; the label,
// anchor, button-value, font, placement and size attributes are read.
// A trial that asks for a rating on a scale.
#pragma once

#include "PairSettings.h"
#include "Trial.h"

#include <QStringList>

namespace zentrel {

class List;

class Likert : public Trial
{
public:
    explicit Likert(const QString &name) : Trial(IT_LIKERT, name) {}

    bool setAttribute(const AttributeCommand &command) override;

    // The text shown for a 1-based scale point; points below 1 or beyond the entry limit are
    // refused.
    bool setLabel(const QString &text, int point);
    const QStringList &labels() const { return _labels; }
    const QStringList &anchors() const { return _anchors; }
    const QStringList &buttonValues() const { return _buttonValues; }
    List *monkeyResponses() const { return _monkeyResponses; }

    // /position, /size, /range and the navigation button pairs, as the type has them.
    const PairSettings &pairs() const { return _pairs; }
    const FontExpression &font() const { return _font; }

private:
    PairSettings _pairs;
    FontExpression _font;
    List *_monkeyResponses = nullptr;  // owned by the script
    QStringList _labels;
    QStringList _anchors;
    QStringList _buttonValues;
};

} // namespace zentrel
