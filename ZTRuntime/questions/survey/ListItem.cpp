/*
 * Runs a list box with one row per option in displayed order and no empty row, so a row number is
 * also a displayed position. layoutCaption fills the rows, has ListboxControl measure them and
 * then applies the sizes set by script. The selected row, not merely the current one, is the
 * answer, and cacheResponses copies it into the fields that the base class reads. An empty
 * selection gives an empty response.
 */
#include "questions/survey/ListItem.h"

#include "values/RandomGenerator.h"

#include <QBoxLayout>
#include <QDebug>
#include <QScrollBar>

namespace zentrel {
namespace survey {

// The fixed policy makes layouts take sizeHint as it is, without stretching or shrinking the list.
ListboxControl::ListboxControl() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

// Measures the rows that are in the list now, so call it after the list is filled and its font
// set.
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
    // Styles that draw the frame only around the contents need the default frame width on both
    // sides as well.
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        frame += 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The height stops at five rows, so the sixth option is the first that needs scrolling, and
    // the bar needs width of its own.
    const int scrollBar = optionCount >= 6 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    _preferredWidth = _minimumWidth = widest + frame + scrollBar;
    // With a frame of 2 and rows 20 high, 3 options give a minimum of 2 + 2 * 20 = 42 and a
    // preferred height of 2 + 4 * 20 = 82; 10 options prefer 2 + 5 * 20 = 102.
    _minimumHeight = frame + tallest * qMin(optionCount + 1, 2);
    _preferredHeight = frame + tallest * qMin(optionCount + 1, 5);
}

QSize ListboxControl::sizeHint() const
{
    // Until computeSizes has found a positive width and height, Qt's own hint is used.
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

// The frame may have deleted the control already; the QPointer is then null and this does nothing.
ListItem::~ListItem() { delete _control.data(); }

void ListItem::layoutCaption()
{
    if (ListboxControl *control = _control) {
        control->clear();
        control->setSelectionMode(QAbstractItemView::SingleSelection);
        // A QListWidgetItem made with a list as parent adds itself to that list, which then owns
        // it. The value goes under Qt::UserRole, where cacheResponses reads it.
        fillOptionControl(control, [control](const QString &text, const QString &value) {
            (new QListWidgetItem(text, control))->setData(Qt::UserRole, value);
        });
        control->computeSizes(_options.size());
        const QString initial = defaultResponseText();
        const int found = initial.isEmpty() ? -1 : displayedPositionOf(initial);
        if (found >= 0)
            control->setCurrentRow(found);
        // A fixed size from an earlier layout stays on the control as its minimum and maximum, so
        // both are lifted before the new sizes are set.
        control->setMinimumSize(0, 0);
        control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (_pairs._partWidth.isEmpty())
            control->setFixedWidth(control->preferredWidth());
        applyListSize(control);
        control->show();
    }
    OptionItem::layoutCaption();
    if (_control)
        _itemBox->addWidget(_control, _orientation == 0 ? 1 : 0, Qt::AlignLeft | Qt::AlignTop);
}

void ListItem::cacheResponses()
{
    if (!_control)
        return;
    _cachedResponse.clear();
    _selected.clear();
    // Qt keeps the current row and the selection apart, so a row can be current without being
    // chosen; only the selection counts.
    const QList<QListWidgetItem *> chosen = _control->selectedItems();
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
    if (column != 0 || !_control)
        return;
    // Text that matches no option leaves the selection as it was.
    const int position = restoredPosition(text);
    if (position < 0 || position >= _control->count())
        return;
    _control->clearSelection();
    _control->setCurrentRow(position);
    _control->item(position)->setSelected(true);
}

void ListItem::setFocus()
{
    if (_control)
        _control->setFocus(Qt::OtherFocusReason);
}

void ListItem::generateMonkeyResponse()
{
    if (!_control || _control->count() == 0)
        return;
    int row = 0;
    QString value;
    if (drawMonkeyValue(value)) {
        // A drawn value that is no option's text gives -1, which is raised to the first row.
        row = qMax(0, positionOfOptionText(value));
    } else {
        RandomGenerator generator;
        row = int(generator.uniform(0, _control->count() - 1));
    }
    _control->clearSelection();
    _control->setCurrentRow(row);
    if (QListWidgetItem *item = _control->item(row))
        item->setSelected(true);
}

bool ListItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (readListSize(propertyId, value, _control))
        return true;
    // With nothing chosen, the base class would look up an empty text and might leave value
    // untouched, so an empty value is set here.
    if ((propertyId == PROP_SELECTEDCAPTION || propertyId == PROP_SELECTEDVALUE) && response(0).isEmpty()) {
        value = ScriptValue();
        return true;
    }
    return OptionItem::getProperty(propertyId, value, index);
}

bool ListItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    return writeListSize(propertyId, value) || OptionItem::setProperty(propertyId, value, index);
}

} // namespace survey
} // namespace zentrel
