/*
 * Shows an option question as a combo box and turns the chosen entry into the response.
 * layoutCaption puts an empty entry at index 0 and the displayed options after it, so displayed
 * option p stands at combo index p + 1. Reading, setting and simulating an answer all rely on that
 * shift, and the empty entry stands for no answer.
 */
#include "survey/DropdownItem.h"

#include "Defaults.h"
#include "RandomGenerator.h"
#include "Script.h"
#include "qt/RunWindow.h"

#include <QBoxLayout>
#include <QTimer>

namespace zentrel {
namespace survey {

DropdownControl::DropdownControl()
{
    // activated is sent for a user's choice and not for setCurrentIndex, so answers set by code
    // leave the focus alone. The zero timer puts the focus change off until the event loop runs
    // again, after the combo box has dealt with the choice.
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

DropdownItem::~DropdownItem() { delete _control.data(); }

void DropdownItem::layoutCaption()
{
    OptionItem::layoutCaption();
    DropdownControl *control = _control;
    if (!control)
        return;
    control->setParent(_frame);
    const ZTFont font = responseFont().evaluate();
    // An unset font leaves the control with the font it has.
    if (!font.isUnset())
        control->setFont(font.toQFont(_monitor));
    Script *script = owningScript();
    if (Defaults::isBidirectional(script ? script->defaultsElement() : nullptr))
        control->setLayoutDirection(Qt::RightToLeft);
    // The layout may run more than once; without clearing, the entries would pile up.
    control->clear();
    control->addItem(QString(), QString());
    // The value travels with the text as user data, which is where cacheResponses reads the
    // answer.
    for (int p = 0; p < _displayedTexts.size(); ++p)
        control->addItem(_displayedTexts.at(p), _displayedValues.at(p));
    control->setCurrentIndex(0);
    const QString initial = defaultResponseText();
    if (!initial.isEmpty()) {
        // The default is matched against the values first and the texts second. With texts Yes, No
        // and values 1, 0, both "1" and "Yes" give index 1. Without a match the empty entry stays
        // chosen.
        int found = control->findData(initial, Qt::UserRole, Qt::MatchExactly);
        if (found < 0)
            found = control->findText(initial, Qt::MatchExactly);
        if (found >= 0)
            control->setCurrentIndex(found);
    }
    if (!_pairs._partWidth.isEmpty())
        control->setFixedWidth(toPixels(_pairs._partWidth, 0));
    if (!_pairs._partHeight.isEmpty())
        control->setFixedHeight(toPixels(_pairs._partHeight, 1));
    control->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->updateGeometry();
    control->show();
    // In the first case the added stretch takes the spare space after the control. In the other
    // the control's own cell takes it, and the alignment holds the control at the top left.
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
    // Combo index 2 marks displayed option 1, and index 0 marks none.
    for (int p = 0; p < _displayedTexts.size(); ++p)
        _selected << (current == p + 1);
    _cachedResponse = _control->currentData().toString();
}

// Once laid out, the control is read anew on each call, which also refreshes _selected. Before
// that the cached text is returned as it is.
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
    // findOption gives the index in the written order and displayPosition the place on screen. An
    // option written fourth but shown first lands at combo index 1; a text that matches no option
    // selects the empty entry.
    const int option = findOption(text);
    const int position = option >= 0 ? displayPosition(option) : -1;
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
    // A drawn value is compared with the option texts. If none matches, entry stays 0 and the
    // answer is empty.
    if (drawMonkeyValue(value)) {
        int entry = 0;
        for (int i = 0; i < _options.size(); ++i) {
            if (optionText(i) == value) {
                entry = displayPosition(i) + 1;
                break;
            }
        }
        _control->setCurrentIndex(entry < _control->count() ? entry : 0);
        return;
    }
    // The empty entry moves the last option to index n. With four options a required question
    // draws from 1 to 4, an optional one from 0 to 4.
    const int n = _displayedTexts.size();
    RandomGenerator generator;
    // A required drop-down is never left on its empty entry.
    const int low = isRequired() && n > 0 ? 1 : 0;
    _control->setCurrentIndex(int(generator.uniform(low, n)));
}

bool DropdownItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    // A size set by the script is returned as its expression evaluates, not converted to pixels;
    // without one, the control's actual pixel size is given.
    switch (propertyId) {
    case PROP_LISTHEIGHT:
        if (_pairs._partHeight.isEmpty())
            value = qint64(_control ? _control->height() : 0);
        else
            value = _pairs._partHeight.evaluate();
        return true;
    case PROP_LISTWIDTH:
        if (_pairs._partWidth.isEmpty())
            value = qint64(_control ? _control->width() : 0);
        else
            value = _pairs._partWidth.evaluate();
        return true;
    default: return OptionItem::getProperty(propertyId, value, index);
    }
}

bool DropdownItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // Only the expression is stored here; layoutCaption applies it to the control.
    switch (propertyId) {
    case PROP_LISTHEIGHT: _pairs._partHeight.setValue(value); return true;
    case PROP_LISTWIDTH: _pairs._partWidth.setValue(value); return true;
    default: return OptionItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
