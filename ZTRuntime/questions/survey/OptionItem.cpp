/*
 * Holds what the option questions share: the option texts and values, the order they are shown in,
 * and the look-ups between the two. prepare builds _displayOrder first and then fixes the
 * displayed texts and values from it; derived classes fill their controls from those lists. Listed
 * indexes refer to _options, displayed positions to _displayOrder, and script indexes are one
 * higher than either. Derived classes supply cacheResponses, which fills _selected for the
 * selection queries here.
 */
#include "questions/survey/OptionItem.h"

#include "flow/Counter.h"
#include "flow/Defaults.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "app/QtUtil.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>

namespace zentrel {
namespace survey {

OptionItem::OptionItem(int type, const QString &name) : SurveyItem(type, name), _optionSpacing(dpiScaled(6)) {}

bool OptionItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_OPTIONS:
        // Each command replaces the texts.
        _options.clear();
        return parseStringList(command.value, _options);
    case MEM_OPTIONVALUES:
        _optionValues.clear();
        return parseStringList(command.value, _optionValues);
    case MEM_ORDER: {
        // The setting is stored first and read back after, so _orderMode always matches what the
        // table now holds.
        const bool ok = readTableAttribute(command);
        _orderMode = numberSetting(MEM_ORDER);
        return ok;
    }
    case MEM_OTHER:
        // Only the button items take an other option.
        return Element::setAttribute(command);
    default:
        return SurveyItem::setAttribute(command);
    }
}

// Options are mandatory, while values may be left out; when given, there must be one per option,
// so 3 options with 2 values are reported. The script is told the current element before the
// report, so that the error is tied to this item.
void OptionItem::validate()
{
    SurveyItem::validate();
    Script *script = owningScript();
    if (_options.isEmpty()) {
        if (script)
            script->setCurrentElement(this);
        reportScriptError(ErrMandatoryAttribute, QStringLiteral("options"));
    } else if (!_optionValues.isEmpty() && _optionValues.size() != _options.size()) {
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("optionvalues"));
        }
        reportScriptError(ErrOptionValueCount, QString());
    }
}

// Moves the control into the frame, gives it the font and direction of the item, and hands over
// text and value pairs in displayed order. prepare must have filled both lists, since they are
// read in step.
void OptionItem::fillOptionControl(QWidget *control, const std::function<void(const QString &, const QString &)> &add)
{
    control->setParent(_frame);
    const ZTFont font = responseFont().evaluate();
    if (!font.isUnset())
        control->setFont(font.toQFont(_monitor));
    Script *script = owningScript();
    if (Defaults::isBidirectional(script ? script->defaultsElement() : nullptr))
        control->setLayoutDirection(Qt::RightToLeft);
    for (int p = 0; p < _displayedTexts.size(); ++p)
        add(_displayedTexts.at(p), _displayedValues.at(p));
}

// Searches the strings fixed by prepare, values before texts, and gives a displayed position or
// -1.
int OptionItem::displayedPositionOf(const QString &text) const
{
    const int position = _displayedValues.indexOf(text);
    return position >= 0 ? position : _displayedTexts.indexOf(text);
}

// Goes through the listed index, so a saved answer finds its option wherever it is shown this
// time.
int OptionItem::restoredPosition(const QString &text)
{
    const int option = findOption(text);
    return option >= 0 ? displayPosition(option) : -1;
}

// Compares texts only, not values, because monkey answers are drawn as option texts.
int OptionItem::positionOfOptionText(const QString &text)
{
    for (int i = 0; i < _options.size(); ++i) {
        if (optionText(i) == text)
            return displayPosition(i);
    }
    return -1;
}

void OptionItem::applyListSize(QWidget *control)
{
    if (!_pairs._partWidth.isEmpty())
        control->setFixedWidth(toPixels(_pairs._partWidth, 0));
    if (!_pairs._partHeight.isEmpty())
        control->setFixedHeight(toPixels(_pairs._partHeight, 1));
}

// Returns false for other properties, so that callers can pass those on to the base class. A set
// size is evaluated; otherwise the control's present size is given, or 0 without a control.
bool OptionItem::readListSize(int propertyId, ScriptValue &value, const QWidget *control)
{
    if (propertyId != PROP_LISTHEIGHT && propertyId != PROP_LISTWIDTH)
        return false;
    const bool height = propertyId == PROP_LISTHEIGHT;
    ScriptExpression &part = height ? _pairs._partHeight : _pairs._partWidth;
    if (!part.isEmpty())
        value = part.evaluate();
    else
        value = qint64(!control ? 0 : height ? control->height() : control->width());
    return true;
}

// Only the expression changes here; the control takes the new size when applyListSize runs at the
// next layout.
bool OptionItem::writeListSize(int propertyId, const ScriptValue &value)
{
    if (propertyId != PROP_LISTHEIGHT && propertyId != PROP_LISTWIDTH)
        return false;
    (propertyId == PROP_LISTHEIGHT ? _pairs._partHeight : _pairs._partWidth).setValue(value);
    return true;
}

// Fills _displayOrder so that entry p is the listed index of the option shown at position p.
// Listed order is kept unless the mode is random; random order comes from a counter when there is
// a script and from a plain shuffle otherwise.
void OptionItem::buildOptionOrder()
{
    _completedValues = _optionValues.isEmpty() ? _options : _optionValues;
    _displayOrder.clear();
    const int n = _options.size();
    if (_orderMode != Counter::Random) {
        for (int i = 0; i < n; ++i)
            _displayOrder << i;
        return;
    }
    if (owningScript()) {
        // The counter is made once and kept, but its items are refilled on each call because the
        // number of options can change in between.
        if (!_orderCounter) {
            _orderCounter = new Counter(this, qualifiedItemName(this, QStringLiteral("order")), true);
            _orderCounter->setSelectionMode(Counter::NoReplace);
            _orderCounter->setSelectionRate(Selector::RateAlways);
        }
        _orderCounter->clearItems();
        for (int i = 0; i < n; ++i)
            _orderCounter->appendItem(ScriptValue(qint64(i)));
        _orderCounter->resetSelection();
        for (int i = 0; i < n; ++i) {
            const ScriptValue *drawn = _orderCounter->select(true);
            const int option = drawn ? int(drawn->toInteger()) : i;
            // A draw that repeats an option or is out of range is marked -1 to be filled below; a
            // missing draw stands for i.
            _displayOrder << (_displayOrder.contains(option) || option < 0 || option >= n ? -1 : option);
        }
        // A draw that repeated an option would lose one: fill the gaps in listed order.
        for (int i = 0; i < n; ++i) {
            // There are as many -1 marks as options left out, so a gap is always found. Draws of
            // 2, 2 and 0 give 2, -1, 0, and option 1 fills the gap: 2, 1, 0.
            if (!_displayOrder.contains(i))
                _displayOrder[_displayOrder.indexOf(-1)] = i;
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        _displayOrder << i;
    RandomGenerator generator;
    std::shuffle(_displayOrder.begin(), _displayOrder.end(), generator.engine());
}

bool OptionItem::prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor)
{
    // The old widgets go while the lists still describe them.
    if (_laidOut)
        removeWidgets();
    // The order has to exist before the texts are looked up through it, and the lists before the
    // base class goes on to prepare the item. Inline expressions are expanded here, so the shown
    // texts stay the same until the next prepare.
    buildOptionOrder();
    _displayedTexts.clear();
    _displayedValues.clear();
    for (int p = 0; p < _options.size(); ++p) {
        QString text;
        QString value;
        displayedOptionText(p, text);
        displayedOptionValue(p, value);
        _displayedTexts << text;
        _displayedValues << value;
    }
    return SurveyItem::prepare(page, questionNumber, pageFrame, monitor);
}

void OptionItem::layoutCaption()
{
    _itemBox->setSpacing(_optionSpacing);
    SurveyItem::layoutCaption();
}

// Reads the control first, so the answer is current; position is a displayed one from 0, and one
// out of range counts as not selected.
bool OptionItem::isOptionSelected(int position)
{
    cacheResponses();
    return position >= 0 && position < _selected.size() && _selected.at(position);
}

int OptionItem::selectedCount()
{
    cacheResponses();
    return int(std::count(_selected.begin(), _selected.end(), true));
}

// With a display order of 2, 0, 1, position 0 gives the text of option 2. Before an order is
// built, the position is taken as the listed index. On failure the text is cleared.
bool OptionItem::displayedOptionText(int position, QString &text)
{
    if (position < 0) {
        text.clear();
        return false;
    }
    if (!_displayOrder.isEmpty() && (position >= _displayOrder.size() || _displayOrder.at(position) < 0)) {
        text.clear();
        return false;
    }
    return getOptionText(_displayOrder.isEmpty() ? position : _displayOrder.at(position), text);
}

bool OptionItem::displayedOptionValue(int position, QString &text)
{
    if (position < 0) {
        text.clear();
        return false;
    }
    if (!_displayOrder.isEmpty() && (position >= _displayOrder.size() || _displayOrder.at(position) < 0)) {
        text.clear();
        return false;
    }
    return getOptionValue(_displayOrder.isEmpty() ? position : _displayOrder.at(position), text);
}

// The inverse of optionAtPosition: with an order of 2, 0, 1, option 0 is at position 1. An option
// outside the order comes back unchanged, so -1 stays -1.
int OptionItem::displayPosition(int option) const
{
    if (option >= 0 && option < _displayOrder.size()) {
        const int p = _displayOrder.indexOf(option);
        return p < 0 ? option : p;
    }
    return option;
}

int OptionItem::optionAtPosition(int position) const
{
    return position >= 0 && position < _displayOrder.size() ? _displayOrder.at(position) : position;
}

QString OptionItem::optionText(int option)
{
    QString text;
    getOptionText(option, text);
    return text;
}

bool OptionItem::getOptionText(int option, QString &text)
{
    if (option < 0 || option >= _options.size()) {
        text.clear();
        return false;
    }
    // Expanded at the time of the call, so the result can differ from the text fixed in
    // _displayedTexts.
    expandInlineExpressions(_options.at(option), text, expressionCache());
    return true;
}

QString OptionItem::optionValue(int option)
{
    QString text;
    getOptionValue(option, text);
    return text;
}

// An option without a value of its own answers with its text.
bool OptionItem::getOptionValue(int option, QString &text)
{
    if (option >= 0 && option < _optionValues.size()) {
        expandInlineExpressions(_optionValues.at(option), text, expressionCache());
        return true;
    }
    return getOptionText(option, text);
}

// Two passes let a value anywhere win over a text: with texts 1 and 2 and values 2 and 1, looking
// for 2 gives option 0. The result is a listed index.
int OptionItem::findOption(const QString &text)
{
    for (int i = 0; i < _options.size(); ++i) {
        if (optionValue(i) == text)
            return i;
    }
    for (int i = 0; i < _options.size(); ++i) {
        if (optionText(i) == text)
            return i;
    }
    return -1;
}

bool OptionItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CHECKED:
    case PROP_SELECTED:
        if (index < 0) {
            value = ScriptValue();
            return true;
        }
        // The index is a displayed position counted from 1; 0 or one past the last option fails,
        // while a negative index has given an empty value above.
        if (index < 1 || index > _options.size())
            return false;
        value = isOptionSelected(index - 1);
        return true;
    case PROP_OPTION:
    case PROP_OPTIONVALUE: {
        if (index < 0) {
            value = ScriptValue();
            return true;
        }
        QString text;
        // An index out of range reads as empty text.
        if (propertyId == PROP_OPTION)
            displayedOptionText(index - 1, text);
        else
            displayedOptionValue(index - 1, text);
        value = text;
        return true;
    }
    case PROP_SELECTEDCAPTION:
    case PROP_SELECTEDVALUE: {
        // The response may be a value or a text, and findOption accepts both. When nothing
        // matches, value is left as it came in.
        const int option = findOption(response(0));
        if (option >= 0)
            value = propertyId == PROP_SELECTEDCAPTION ? _options.at(option) : optionValue(option);
        return true;
    }
    case PROP_SELECTEDCOUNT: value = qint64(selectedCount()); return true;
    default: return SurveyItem::getProperty(propertyId, value, index);
    }
}

bool OptionItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId != PROP_OPTION && propertyId != PROP_OPTIONVALUE)
        return SurveyItem::setProperty(propertyId, value, index);
    QStringList &list = propertyId == PROP_OPTION ? _options : _optionValues;
    // A negative index appends; otherwise the index counts from 1 in listed order and must name an
    // existing entry. The shown lists pick up the change at the next prepare.
    if (index < 0) {
        list << value.toString();
        return true;
    }
    if (index < 1 || index > list.size())
        return false;
    list[index - 1] = value.toString();
    return true;
}

} // namespace survey
} // namespace zentrel
