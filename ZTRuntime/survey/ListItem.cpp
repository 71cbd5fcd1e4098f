/*
 * Shows an option question as a single-selection list and turns the chosen row into the response.
 * There is no empty entry, so row p is displayed option p, and an answer is missing when no row is
 * selected. layoutCaption fills the rows, has the control measure them, and then applies the
 * script's sizes or the measured ones. response copies the selection into the cached answer
 * whenever the item is laid out.
 */
#include "survey/ListItem.h"

#include "Defaults.h"
#include "RandomGenerator.h"
#include "Script.h"

#include <QBoxLayout>
#include <QDebug>
#include <QScrollBar>

namespace zentrel {
namespace survey {

// With a fixed policy a layout gives the list exactly its size hint, so the sizes from
// computeSizes decide how large it appears.
ListboxControl::ListboxControl() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

// Measures the rows now in the list, so the font and the rows must be set before the call.
void ListboxControl::computeSizes(int optionCount)
{
    _setUp = true;
    int widest = 0;
    int tallest = 0;
    for (int row = 0; row < count(); ++row) {
        const QSize hint = sizeHintForIndex(model()->index(row, 0));
        widest = qMax(widest, hint.width());
        tallest = qMax(tallest, hint.height());
    }
    int frame = frameWidth() + lineWidth() + midLineWidth();
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        frame += 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The preferred height stops at five rows, so from six options on the list scrolls and the bar
    // needs width of its own.
    const int scrollBar = optionCount >= 6 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    _preferredWidth = _minimumWidth = widest + frame + scrollBar;
    // One spare row is counted, up to a limit. With a frame of 2 and rows of 20, three options
    // give a minimum of 2 + 2 * 20 = 42 and a preferred height of 2 + 4 * 20 = 82; eight options
    // prefer 2 + 5 * 20 = 102.
    _minimumHeight = frame + tallest * qMin(optionCount + 1, 2);
    _preferredHeight = frame + tallest * qMin(optionCount + 1, 5);
}

QSize ListboxControl::sizeHint() const
{
    // Until both measured sizes are positive, Qt's own hint is used.
    const QSize size = _preferredWidth > 0 && _preferredHeight > 0 ? QSize(_preferredWidth, _preferredHeight)
                                                                   : QListWidget::sizeHint();
    qDebug() << "ListboxControl::sizeHint()=" << size;
    return size;
}

QSize ListboxControl::minimumSizeHint() const
{
    const QSize size = _minimumWidth >= 1 && _minimumHeight >= 1 ? QSize(_minimumWidth, _minimumHeight)
                                                                 : QListWidget::minimumSizeHint();
    qDebug() << "ListboxControl::minimumSizeHint()=" << size;
    return size;
}

ListItem::ListItem(const QString &name) : OptionItem(IT_LISTBOX, name), _control(new ListboxControl)
{
    _control->setObjectName(QStringLiteral("surveyListbox"));
}

ListItem::~ListItem() { delete _control.data(); }

void ListItem::layoutCaption()
{
    if (ListboxControl *control = _control) {
        control->setParent(_frame);
        // Removes the rows of an earlier layout, which would otherwise stay above the new ones.
        control->clear();
        control->setSelectionMode(QAbstractItemView::SingleSelection);
        const ZTFont font = responseFont().evaluate();
        if (!font.isUnset())
            control->setFont(font.toQFont(_monitor));
        Script *script = owningScript();
        if (Defaults::isBidirectional(script ? script->defaultsElement() : nullptr))
            control->setLayoutDirection(Qt::RightToLeft);
        for (int p = 0; p < _displayedTexts.size(); ++p) {
            // Constructing the item with the list as parent appends it and makes the list its
            // owner.
            auto *row = new QListWidgetItem(_displayedTexts.at(p), control);
            row->setData(Qt::UserRole, _displayedValues.at(p));
        }
        // Comes after the font and the rows, since both determine the row hints.
        control->computeSizes(_options.size());
        const QString initial = defaultResponseText();
        if (!initial.isEmpty()) {
            // Values are tried before texts, so a default equal to one option's value and
            // another's text picks the first of these. Without a match no row is chosen here.
            int found = _displayedValues.indexOf(initial);
            if (found < 0)
                found = _displayedTexts.indexOf(initial);
            if (found >= 0)
                control->setCurrentRow(found);
        }
        // setFixedWidth and setFixedHeight set both the minimum and the maximum. Releasing them
        // first keeps a height fixed by an earlier layout from lasting when the script no longer
        // gives one.
        control->setMinimumSize(0, 0);
        control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (!_pairs._partWidth.isEmpty())
            control->setFixedWidth(toPixels(_pairs._partWidth, 0));
        else
            control->setFixedWidth(control->preferredWidth());
        // Without a height from the script, the size hint supplies the measured preferred height.
        if (!_pairs._partHeight.isEmpty())
            control->setFixedHeight(toPixels(_pairs._partHeight, 1));
        control->show();
    }
    OptionItem::layoutCaption();
    // With _orientation 0 the list's cell takes the spare space, and the alignment keeps the list
    // at its top left.
    if (_control)
        _itemBox->addWidget(_control, _orientation == 0 ? 1 : 0, Qt::AlignLeft | Qt::AlignTop);
}

void ListItem::cacheResponses()
{
    if (!_control)
        return;
    _cachedResponse.clear();
    _selected.clear();
    const QList<QListWidgetItem *> chosen = _control->selectedItems();
    // The selection is read rather than the current row, because a row can be current without
    // being selected. With nothing selected, row is -1, which matches no p, so _selected is all
    // false and the response empty.
    const int row = chosen.isEmpty() ? -1 : _control->row(chosen.first());
    for (int p = 0; p < _displayedTexts.size(); ++p)
        _selected << (p == row);
    if (row >= 0)
        _cachedResponse = chosen.first()->data(Qt::UserRole).toString();
}

QString ListItem::response(int index)
{
    Q_UNUSED(index)
    if (_laidOut)
        cacheResponses();
    return _cachedResponse;
}

void ListItem::setResponse(int column, const QString &text)
{
    // The question has a single answer, so columns other than 0 are ignored.
    if (column != 0 || !_control)
        return;
    const int option = findOption(text);
    const int position = option >= 0 ? displayPosition(option) : -1;
    // Unlike in the drop-down, a text that matches no shown option leaves the present selection as
    // it is.
    if (position < 0 || position >= _control->count())
        return;
    _control->clearSelection();
    _control->setCurrentRow(position);
    // cacheResponses looks at the selection, so the row has to be selected and not just current.
    _control->item(position)->setSelected(true);
}

void ListItem::setFocus()
{
    if (_control)
        _control->setFocus(Qt::OtherFocusReason);
}

void ListItem::generateMonkeyResponse()
{
    // An empty list has no row to draw; the upper bound below would be -1.
    if (!_control || _control->count() == 0)
        return;
    int row = 0;
    QString value;
    // A drawn value that matches no option text leaves row at 0, so the first row is chosen.
    if (drawMonkeyValue(value)) {
        for (int i = 0; i < _options.size(); ++i) {
            if (optionText(i) == value) {
                row = displayPosition(i);
                break;
            }
        }
    } else {
        RandomGenerator generator;
        row = int(generator.uniform(0, _control->count() - 1));
    }
    _control->clearSelection();
    _control->setCurrentRow(row);
    // item gives null for a row outside the list, as when the matched option has no display
    // position.
    if (QListWidgetItem *item = _control->item(row))
        item->setSelected(true);
}

bool ListItem::getProperty(int propertyId, ScriptValue &value, int index)
{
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
    case PROP_SELECTEDCAPTION:
    case PROP_SELECTEDVALUE:
        // Calling response first brings the cached answer and _selected up to date before the base
        // reads the property. With no answer the property is an empty value.
        if (response(0).isEmpty()) {
            value = ScriptValue();
            return true;
        }
        return OptionItem::getProperty(propertyId, value, index);
    default: return OptionItem::getProperty(propertyId, value, index);
    }
}

bool ListItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    // The new size takes effect when layoutCaption next runs.
    case PROP_LISTHEIGHT: _pairs._partHeight.setValue(value); return true;
    case PROP_LISTWIDTH: _pairs._partWidth.setValue(value); return true;
    default: return OptionItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
