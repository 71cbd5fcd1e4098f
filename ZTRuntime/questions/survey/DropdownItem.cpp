/*
 * Runs a drop-down whose entry 0 is empty and means no choice, so the option at displayed position
 * p is entry p + 1. The control is made with the item, refilled by layoutCaption, read by
 * cacheResponses and set by setResponse and generateMonkeyResponse. Code that goes between
 * positions and entries must keep that shift of one.
 */
#include "questions/survey/DropdownItem.h"

#include "values/RandomGenerator.h"
#include "app/RunWindow.h"

#include <QBoxLayout>
#include <QTimer>

namespace zentrel {
namespace survey {

DropdownControl::DropdownControl()
{
    // The activated signal comes from a choice by the user, not from setCurrentIndex in code. The
    // zero timer moves the focus after the combo box has finished handling the choice.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        // The keys go back to the run window once a choice is made.
        if (parentWidget() && g_runWindow)
            QTimer::singleShot(0, g_runWindow, SLOT(setFocus()));
    });
}

DropdownItem::DropdownItem(const QString &name) : OptionItem(IT_DROPDOWN, name), _control(new DropdownControl)
{
    _control->setObjectName(QStringLiteral("surveyDropdown"));
}

// The frame becomes the control's parent and may delete it first; the QPointer is then null and
// the delete does nothing.
DropdownItem::~DropdownItem() { delete _control.data(); }

void DropdownItem::layoutCaption()
{
    OptionItem::layoutCaption();
    DropdownControl *control = _control;
    if (!control)
        return;
    // The same control serves repeated layouts, so old entries go before the empty one and the
    // options are added.
    control->clear();
    control->addItem(QString(), QString());
    fillOptionControl(control, [control](const QString &text, const QString &value) { control->addItem(text, value); });
    control->setCurrentIndex(0);
    const QString initial = defaultResponseText();
    const int position = initial.isEmpty() ? -1 : displayedPositionOf(initial);
    // An initial answer at position 2 selects entry 3; one that matches no option leaves the empty
    // entry.
    if (position >= 0)
        control->setCurrentIndex(position + 1);
    applyListSize(control);
    control->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->updateGeometry();
    control->show();
    if (_orientation == 0) {
        _itemBox->addWidget(control, 0, Qt::AlignLeft | Qt::AlignTop);
        _itemBox->addStretch();
    } else {
        _itemBox->addWidget(control, 1, Qt::AlignLeft | Qt::AlignTop);
    }
}

void DropdownItem::cacheResponses()
{
    if (!_control)
        return;
    _cachedResponse.clear();
    _selected.clear();
    const int current = _control->currentIndex();
    for (int p = 0; p < _displayedTexts.size(); ++p)
        _selected << (current == p + 1);
    // The empty entry carries an empty string as its data, so no choice gives an empty response.
    _cachedResponse = _control->currentData().toString();
}

QString DropdownItem::response(int index)
{
    Q_UNUSED(index)
    if (_laidOut)
        cacheResponses();
    return _cachedResponse;
}

void DropdownItem::setResponse(int column, const QString &text)
{
    Q_UNUSED(column)
    if (!_control)
        return;
    // Text that matches no option gives position -1 and falls back to the empty entry.
    const int position = restoredPosition(text);
    _control->setCurrentIndex(position >= 0 && position + 1 < _control->count() ? position + 1 : 0);
}

void DropdownItem::setFocus()
{
    if (_control)
        _control->setFocus(Qt::OtherFocusReason);
}

void DropdownItem::generateMonkeyResponse()
{
    if (!_control)
        return;
    QString value;
    if (drawMonkeyValue(value)) {
        // A drawn value that is no option's text gives -1 + 1 = 0, the empty entry.
        const int entry = positionOfOptionText(value) + 1;
        _control->setCurrentIndex(entry < _control->count() ? entry : 0);
        return;
    }
    const int n = _displayedTexts.size();
    RandomGenerator generator;
    // A required drop-down is never left on its empty entry.
    const int low = isRequired() && n > 0 ? 1 : 0;
    // With 4 options the range is 1 to 4 when required and 0 to 4 otherwise; with no options it
    // stays at 0.
    _control->setCurrentIndex(int(generator.uniform(low, n)));
}

bool DropdownItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    return readListSize(propertyId, value, _control) || OptionItem::getProperty(propertyId, value, index);
}

bool DropdownItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    return writeListSize(propertyId, value) || OptionItem::setProperty(propertyId, value, index);
}

} // namespace survey
} // namespace zentrel
