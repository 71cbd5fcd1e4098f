/*
 * Runs a radio-button question in which at most one button stays checked and the choice may also
 * be cleared. The buttons join a non-exclusive group whose toggle handler unchecks the rest, so
 * clicks and choices set by code take the same path. Answers arrive as text, are looked up as
 * option numbers and are then turned into display positions, because the buttons stand in display
 * order.
 */
#include "questions/survey/RadioButtonItem.h"

#include "values/RandomGenerator.h"
#include "questions/ZTRadioButton.h"
#include "questions/survey/TextboxItem.h"

#include <QButtonGroup>

namespace zentrel {
namespace survey {

RadioButtonItem::RadioButtonItem(const QString &name)
    : ButtonsItem(IT_RADIOBUTTONS, name), _group(std::make_unique<QButtonGroup>())
{
    _group->setExclusive(false);
    // A click on the chosen button unchecks it, which an exclusive group would refuse.
    QObject::connect(_group.get(), QOverload<QAbstractButton *, bool>::of(&QButtonGroup::buttonToggled), [this](QAbstractButton *button, bool checked) {
        // Unchecking ends here. With button 0 checked, a click on button 2 unchecks 0, which calls
        // this handler again with false, and that call must not touch button 2.
        if (!checked)
            return;
        for (QAbstractButton *other : _group->buttons()) {
            if (other != button && other->isChecked())
                other->setChecked(false);
        }
    });
}

RadioButtonItem::~RadioButtonItem()
{
    // The buttons may outlive the group only as long as the frame lives.
    for (QAbstractButton *button : _group->buttons())
        _group->removeButton(button);
}

QAbstractButton *RadioButtonItem::createButton(bool centred)
{
    auto *button = new ZTRadioButton(_frame);
    button->setObjectName(QStringLiteral("surveyRadioButton"));
    button->setCentred(centred);
    _group->addButton(button);
    return button;
}

// Rebuilds both caches in display order: with the second of three buttons checked, _selected
// becomes false, true, false and the response is the second displayed value. With none checked the
// response is empty.
void RadioButtonItem::cacheResponses()
{
    _cachedResponse.clear();
    _selected.clear();
    for (int p = 0; p < _displayedTexts.size(); ++p) {
        QAbstractButton *b = button(p);
        const bool checked = b && b->isChecked();
        _selected << checked;
        if (checked)
            _cachedResponse = _displayedValues.value(p);
    }
    cacheOtherText();
}

QString RadioButtonItem::response(int index)
{
    // Buttons are read only while laid out; otherwise the answer cached last is returned.
    if (_laidOut)
        cacheResponses();
    if (index == -1 || index == 0)
        return _cachedResponse;
    if (index == 1)
        return _otherText;
    return QString();
}

void RadioButtonItem::uncheckAll()
{
    for (const QPointer<QAbstractButton> &b : qAsConst(_buttons)) {
        if (b)
            b->setChecked(false);
    }
}

// Checking a button sets off the toggle handler, which clears the earlier choice. A position
// without a button changes nothing.
void RadioButtonItem::checkPosition(int position)
{
    if (QAbstractButton *b = button(position))
        b->setChecked(true);
}

void RadioButtonItem::setResponse(int column, const QString &text)
{
    if (column == 1) {
        if (otherTextbox())
            otherTextbox()->setResponse(0, text);
        return;
    }
    if (column != 0)
        return;
    // Empty or unknown text clears the choice, unlike in applyDefaultResponse, which hands unknown
    // text to the other text box.
    const int option = text.isEmpty() ? -1 : findOption(text);
    if (option < 0) {
        uncheckAll();
        return;
    }
    checkPosition(displayPosition(option));
    if (option == otherOption() && otherTextbox())
        otherTextbox()->setEditEnabled(true);
}

void RadioButtonItem::applyDefaultResponse(int column, const QString &text)
{
    if (column != 0)
        return;
    if (text.isEmpty()) {
        uncheckAll();
        return;
    }
    const int option = findOption(text);
    if (option >= 0)
        checkPosition(displayPosition(option));
    else if (otherTextbox())
        otherTextbox()->setResponse(0, text);
}

void RadioButtonItem::generateMonkeyResponse()
{
    const int n = _displayedTexts.size();
    if (n == 0)
        return;
    QString value;
    // A drawn value is compared with the option texts, and one that matches none falls back to
    // display position 0.
    if (drawMonkeyValue(value)) {
        int position = 0;
        for (int i = 0; i < _options.size(); ++i) {
            if (optionText(i) == value) {
                position = displayPosition(i);
                break;
            }
        }
        checkPosition(position);
        return;
    }
    RandomGenerator generator;
    // The number drawn is already a display position, so it needs no mapping.
    checkPosition(int(generator.uniform(0, n - 1)));
}

} // namespace survey
} // namespace zentrel
