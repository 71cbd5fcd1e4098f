/*
 * Turns a set of check boxes into survey data and back. The boxes are read by cacheResponses,
 * which fills the per-position answers, the joined answer and the other text; response and
 * isValidResponse work from that cache. Writing goes the other way: setResponse and
 * generateMonkeyResponse find an option by its listed index and check the box at its displayed
 * position. Data columns follow displayed positions, with the other text in the column after the
 * last option.
 */
#include "questions/survey/CheckboxItem.h"

#include "flow/List.h"
#include "values/RandomGenerator.h"
#include "input/ResponseValues.h"
#include "app/ZTEvent.h"
#include "questions/ZTCheckBox.h"
#include "questions/survey/TextboxItem.h"

#include <QDebug>

namespace zentrel {
namespace survey {

QAbstractButton *CheckboxItem::createButton(bool centred)
{
    auto *button = new ZTCheckBox(_frame);
    button->setObjectName(QStringLiteral("surveyCheckBox"));
    button->setCentred(centred);
    return button;
}

// Columns count from 0 but names count from 1: with a base name of q, column 0 becomes qoption1.
// The column after the last option becomes qother when there is an other option.
QString CheckboxItem::updateDataColumnName(int column, SurveyPage *page)
{
    const QString name = SurveyItem::updateDataColumnName(column, page);
    const int n = _options.size();
    // The other option's own box is named by its number, as every box is.
    if (column >= 0 && column < n)
        return QStringLiteral("%1option%2").arg(name).arg(column + 1);
    if (column == n && otherOption() >= 0)
        return name + QStringLiteral("other");
    return name;
}

// Rebuilds the cache from the buttons in displayed order. With values a, b and c and the first and
// last checked, _optionResponses holds a, an empty string and c, and the joined answer is "a & c".
// A button that no longer exists counts as unchecked, so the lists keep one entry per position.
void CheckboxItem::cacheResponses()
{
    _cachedResponse.clear();
    _selected.clear();
    _optionResponses.clear();
    for (int p = 0; p < _displayedTexts.size(); ++p) {
        QAbstractButton *b = button(p);
        const bool checked = b && b->isChecked();
        _selected << checked;
        const QString value = checked ? _displayedValues.value(p) : QString();
        _optionResponses << value;
        if (checked) {
            if (!_cachedResponse.isEmpty())
                _cachedResponse += QStringLiteral(" & ");
            _cachedResponse += value;
        }
    }
    cacheOtherText();
}

QString CheckboxItem::response(int index)
{
    // While laid out, the boxes are read afresh; after that the last cached answers are returned.
    if (_laidOut)
        cacheResponses();
    const int n = _options.size();
    if (index >= 0 && index < n)
        return _optionResponses.value(index);
    if (index == n && otherOption() >= 0)
        return _otherText;
    // An index that is not a column, such as -1, gives the joined answer.
    return _cachedResponse;
}

// Restores one column of saved data. The column only tells an option from the other text; the box
// is found by its text, so the right one is checked even if the options are now in another order.
// Empty text returns early and leaves the boxes as they are.
void CheckboxItem::setResponse(int column, const QString &text)
{
    if (text.isEmpty())
        return;
    const int n = _buttons.size();
    if (column < n) {
        const int option = findOption(text);
        const int position = option >= 0 ? displayPosition(option) : -1;
        qDebug().nospace() << "CheckboxItem::setResponse(" << column << ", " << text << ") optionIndex=" << option
                           << " buttonIndex=" << position;
        if (QAbstractButton *b = button(position))
            b->setChecked(true);
        if (option >= 0 && option == otherOption() && otherTextbox())
            otherTextbox()->setEditEnabled(true);
    } else if (column == n && otherTextbox()) {
        otherTextbox()->setResponse(0, text);
    }
}

// With a monkey list, draws as many values as the list has items and checks exactly the options
// whose text was drawn. Without one, each box is checked when its own draw from 0 to 2 gives 0.
void CheckboxItem::generateMonkeyResponse()
{
    const int n = _displayedTexts.size();
    if (_monkeyResponses && _monkeyResponses->itemCount() > 0) {
        QStringList drawn;
        const int count = _monkeyResponses->itemCount();
        for (int i = 0; i < count; ++i) {
            QString value;
            drawMonkeyValue(value);
            drawn << value;
        }
        for (int i = 0; i < _options.size(); ++i) {
            if (QAbstractButton *b = button(displayPosition(i)))
                b->setChecked(drawn.contains(optionText(i)));
        }
        return;
    }
    RandomGenerator generator;
    for (int p = 0; p < n; ++p) {
        if (QAbstractButton *b = button(p))
            b->setChecked(generator.uniform(0, 2) == 0);
    }
}

bool CheckboxItem::isValidResponse()
{
    cacheResponses();
    const int checked = int(std::count(_selected.begin(), _selected.end(), true));
    // An unanswered item is decided here alone; the limits on the number of boxes apply once
    // something is checked.
    if (checked == 0) {
        return !isRequired() || _validResponses->acceptsNoResponse() || _correctResponses->acceptsNoResponse();
    }
    if (!_validResponses->isEmpty()) {
        // Each checked value and the other text must match on its own; unchecked positions are
        // empty strings and are skipped.
        QStringList answers = _optionResponses;
        answers << _otherText;
        for (const QString &answer : qAsConst(answers)) {
            if (answer.isEmpty())
                continue;
            ZTEvent event(IN_SURVEYPAGE, 0, answer);
            if (!_validResponses->matches(&event))
                return false;
        }
    }
    if (isOtherChecked() && otherTextbox() && !otherTextbox()->isValidResponse())
        return false;
    // Both limits are inclusive and apply when both are set: with 2 and 3, two or three checked
    // boxes pass, one or four do not.
    if (!_pairs._minimum.isEmpty() && !_pairs._maximum.isEmpty()) {
        const qint64 minimum = _pairs._minimum.evaluate().toInteger();
        const qint64 maximum = _pairs._maximum.evaluate().toInteger();
        return checked >= minimum && checked <= maximum;
    }
    return true;
}

bool CheckboxItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_MINVALUE: value = _pairs._minimum.isEmpty() ? ScriptValue() : _pairs._minimum.evaluate(); return true;
    case PROP_MAXVALUE: value = _pairs._maximum.isEmpty() ? ScriptValue() : _pairs._maximum.evaluate(); return true;
    case PROP_RESPONSE:
        if (index < 0) {
            value = response(-1);
            return true;
        }
        // Script indexes start at 1, so index 1 reads column 0.
        if (index >= 1 && index <= responseColumnCount())
            value = response(index - 1);
        return true;
    case PROP_SELECTEDCAPTION:
    case PROP_SELECTEDVALUE: value = response(-1); return true;
    default: return ButtonsItem::getProperty(propertyId, value, index);
    }
}

bool CheckboxItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_MINVALUE: _pairs._minimum.setValue(value); return true;
    case PROP_MAXVALUE: _pairs._maximum.setValue(value); return true;
    default: return ButtonsItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
