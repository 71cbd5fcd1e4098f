/*
 * Shows a survey question answered with a slider, horizontal or vertical, with optional labels
 * spread evenly along its range. The prepare method measures the labels before the base class goes
 * on, and layoutCaption then builds the rows from those sizes. The slider carries the value and
 * the mark of a user change, from which cacheResponses makes the answer text. Clicks on labels go
 * straight to the slider. Layout may shrink the label width and overwrite the slider's width or
 * height setting, so later property reads give the adjusted size.
 */
#include "questions/survey/SliderItem.h"

#include "graphics/GraphicsBase.h"
#include "flow/List.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "questions/ZTTextControl.h"
#include "questions/survey/SliderControl.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFontMetrics>

#include <cmath>

namespace zentrel {
namespace survey {

namespace {

// Halves go towards the larger number: 2.5 gives 3 and -2.5 gives -2.
int roundHalfUp(double value) { return int(std::floor(value + 0.5)); }

} // namespace

SliderItem::SliderItem(const QString &name) : SurveyItem(IT_SLIDER, name)
{
    _pairs._minimum.setValue(qint64(0));
    _pairs._maximum.setValue(qint64(100));
    _required.setValue(qint64(0));
}

SliderItem::~SliderItem() = default;

bool SliderItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LABELS:
        // A new list replaces the earlier labels instead of adding to them.
        _labels.clear();
        return parseStringList(command.value, _labels);
    case MEM_INCREMENT: return _increment.parse(this, trimBlanks(command.value));
    case MEM_HANDLESCALE: return _handleScale.parse(this, trimBlanks(command.value));
    case MEM_SHOWTICKS: {
        const bool ok = readTableAttribute(command);
        _showTicks = numberSetting(MEM_SHOWTICKS);
        return ok;
    }
    case MEM_SHOWTOOLTIPS:
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return false;
    default: return SurveyItem::setAttribute(command);
    }
}

// The limits are evaluated at each call, so an expression may give a new result at the next
// showing; an empty limit falls back to 0 here and to 100 for the maximum.
int SliderItem::minimumValue() { return _pairs._minimum.isEmpty() ? 0 : int(_pairs._minimum.evaluate().toInteger()); }
int SliderItem::maximumValue()
{
    return _pairs._maximum.isEmpty() ? 100 : int(_pairs._maximum.evaluate().toInteger());
}

bool SliderItem::prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor)
{
    if (_laidOut)
        removeWidgets();
    _page = page;
    _monitor = monitor;
    // Needs _monitor, set just above, to convert the font, and must run before the base class so
    // that the label sizes are there for the layout.
    measureLabels();
    return SurveyItem::prepare(page, questionNumber, pageFrame, monitor);
}

// Expands the inline expressions of each label into _displayedLabels and raises _labelWidth and
// _labelHeight to the largest label, so that all labels can share one size.
void SliderItem::measureLabels()
{
    _displayedLabels.clear();
    const ZTFont evaluated = responseFont().evaluate();
    const QFont font = evaluated.isUnset() ? QFont() : evaluated.toQFont(_monitor);
    const int available = qMax(1, availableWidth());
    ZTTextControl rich;
    for (const QString &label : qAsConst(_labels)) {
        QString shown;
        expandInlineExpressions(label, shown, expressionCache());
        _displayedLabels << shown;
        QSize size;
        if (Qt::mightBeRichText(shown)) {
            // Rich text is first measured with -1 as its width and measured again at the available
            // width only when it turns out wider than that.
            size = rich.sizeForText(shown, font, 0x1000 | Qt::AlignCenter, -1);
            if (size.width() > available)
                size = rich.sizeForText(shown, font, 0x1000 | Qt::AlignCenter, available);
        } else {
            // Plain text wraps at the available width; the great height only gives the lines room.
            size = QFontMetrics(font).boundingRect(QRect(0, 0, available, 100000), Qt::TextWordWrap, shown).size();
        }
        _labelWidth = qMax(_labelWidth, size.width());
        _labelHeight = qMax(_labelHeight, size.height());
    }
}

int SliderItem::pageWidth()
{
    const int width = SurveyItem::pageWidth();
    if (_pairs._partWidth.isEmpty())
        return width;
    // The labels reach half their width beyond each end of the slider, which adds one label width
    // in total. A slider of 400 with labels of 80 needs 480, unless the base width is smaller.
    return qMin(width, toPixels(_pairs._partWidth, 0) + _labelWidth);
}

void SliderItem::colourWidget(QWidget *widget)
{
    Script *script = owningScript() ? owningScript() : Script::current();
    QPalette palette = widget->palette();
    if (script)
        palette.setColor(QPalette::Window, script->screenColor().toQColor());
    palette.setColor(QPalette::WindowText, textColor().toQColor());
    widget->setPalette(palette);
    // Without this the background colour put into the palette would not be painted by a plain
    // child widget.
    widget->setAutoFillBackground(true);
}

// Returns the label at this index, making it when it is absent or has been deleted. The slider
// must exist first, since a new label is connected to it. The value is used only on creation; a
// label that still exists keeps its own.
ClickableLabel *SliderItem::labelAt(int i, int value)
{
    while (_labelWidgets.size() <= i)
        _labelWidgets << QPointer<ClickableLabel>();
    if (!_labelWidgets.at(i)) {
        auto *label = new ClickableLabel(_frame, value);
        label->setObjectName(QStringLiteral("sliderLabel%1").arg(i + 1));
        QObject::connect(label, &ClickableLabel::clicked, _slider.data(), &SliderControl::labelClick);
        _labelWidgets[i] = label;
    }
    return _labelWidgets.at(i);
}

void SliderItem::layoutCaption()
{
    SurveyItem::layoutCaption();
    // Orientation 2 is vertical and 1 builds no slider here, which is why the response methods
    // check that _slider exists.
    if (_orientation == 2)
        layoutVertical();
    else if (_orientation != 1)
        layoutHorizontal();
}

// Puts the label row above the slider row in one container, and the container into an outer row
// below the caption. Layouts and widgets that still exist are used again.
void SliderItem::layoutHorizontal()
{
    if (!_slider) {
        _slider = new SliderControl(_frame);
        _slider->setObjectName(QStringLiteral("slider"));
        _slider->setContentsMargins(0, 0, 0, 0);
    }
    if (!_container) {
        _container = new QWidget(_frame);
        _column = new QVBoxLayout(_container);
        _column->setContentsMargins(0, 0, 0, 0);
    }
    _itemBox->setDirection(QBoxLayout::TopToBottom);
    if (_captionBox->count() > 0)
        _itemBox->setSpacing(captionFont().evaluate().pixelHeight(_monitor));
    if (!_sliderRow) {
        _sliderRow = new QHBoxLayout;
        _sliderRow->setContentsMargins(0, 0, 0, 0);
        keepLayout(_sliderRow);
    }
    const int minimum = minimumValue();
    const int maximum = maximumValue();
    const int increment = _increment.isEmpty() ? 1 : int(_increment.evaluate().toInteger());
    const ScriptValue handle = _handleScale.isEmpty() ? ScriptValue() : _handleScale.evaluate();
    const int available = availableWidth();
    const int n = _displayedLabels.size();
    // Lifts the fixed width that an earlier layout may have given the container, so that it can
    // take a new size.
    _container->setMinimumSize(0, 0);
    _container->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (n == 0) {
        _slider->setup(_container, _pairs._partWidth.isEmpty() ? ScriptValue() : _pairs._partWidth.evaluate(),
                       ScriptValue(), handle, 0, _showTicks == 1, minimum, maximum, increment, ScriptValue(),
                       _monitor);
        _sliderRow->addWidget(_slider);
    } else {
        if (!_labelRow) {
            _labelRow = new QHBoxLayout;
            _labelRow->setContentsMargins(0, 0, 0, 0);
            keepLayout(_labelRow);
        }
        // Five labels of 150 need 750; with 600 available each is cut to 120.
        if (available < n * _labelWidth)
            _labelWidth = roundHalfUp(double(available) / n);
        // The slider gives way so that the half labels at its ends still fit: with 600 available
        // and labels of 120, a width of 550 becomes 480 pixels.
        if (!_pairs._partWidth.isEmpty() && available < toPixels(_pairs._partWidth, 0) + _labelWidth)
            _pairs._partWidth.setValue(Measure(available - _labelWidth, UNIT_PX));
        const ZTFont evaluated = responseFont().evaluate();
        const QFont font = evaluated.isUnset() ? QFont() : evaluated.toQFont(_monitor);
        // Label values are spread evenly and rounded: four labels over 0 to 10 stand for 0, 3, 7
        // and 10.
        for (int i = 0; i < n; ++i) {
            // One label alone carries the minimum: n - 1 is 0 there.
            const int value = n == 1 ? minimum : minimum + roundHalfUp(double(i) / (n - 1) * (maximum - minimum));
            ClickableLabel *label = labelAt(i, value);
            label->setup(_displayedLabels.at(i), font, Qt::AlignCenter, true);
            label->setFixedWidth(qMax(0, _labelWidth));
            colourWidget(label);
            label->show();
            // Stretching gaps go only between labels, which keeps the first and last at the edges
            // of the row.
            if (i > 0)
                _labelRow->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Expanding));
            _labelRow->addWidget(label, 0, Qt::AlignCenter);
        }
        colourWidget(_slider);
        _slider->setup(_container, _pairs._partWidth.isEmpty() ? ScriptValue() : _pairs._partWidth.evaluate(),
                       ScriptValue(), handle, 0, _showTicks == 1, minimum, maximum, increment, ScriptValue(),
                       _monitor);
        // Half a label is left free at each side, so the slider's ends lie under the centres of
        // the first and last labels: labels of 120 leave 60 on each side.
        const int half = roundHalfUp(_labelWidth / 2.0);
        _sliderRow->addItem(new QSpacerItem(half, 1, QSizePolicy::Fixed, QSizePolicy::Fixed));
        _sliderRow->addWidget(_slider, 1);
        _sliderRow->addItem(new QSpacerItem(half, 1, QSizePolicy::Fixed, QSizePolicy::Fixed));
        _column->addLayout(_labelRow);
        // The slider's width is read after setup has fixed it. A slider of 480 and labels of 120
        // give a container of 600.
        if (!_pairs._partWidth.isEmpty())
            _container->setFixedWidth(_labelWidth + _slider->width());
    }
    // Changing the parent in setup hides a widget, so it has to be shown again.
    _slider->show();
    _column->addLayout(_sliderRow);
    if (!_outerRow) {
        _outerRow = new QHBoxLayout;
        _outerRow->setContentsMargins(0, 0, 0, 0);
        keepLayout(_outerRow);
    }
    _outerRow->addWidget(_container, 0);
    // The stretch takes up the spare width and holds the container at the leading edge.
    _outerRow->addStretch();
    _container->show();
    _itemBox->addLayout(_outerRow);
}

// Puts the slider column and the label column side by side in the outer row; without labels only
// the slider column is added.
void SliderItem::layoutVertical()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    // One percent of the canvas width, 19 on a canvas of 1920, set aside when the label width is
    // checked below; 0 when there is no display.
    const int gap = display ? int(display->canvasWidth(_monitor) * 0.01) : 0;
    if (!_slider) {
        _slider = new SliderControl(_frame);
        _slider->setObjectName(QStringLiteral("slider"));
        _slider->setContentsMargins(0, 0, 0, 0);
    }
    if (!_outerRow) {
        _outerRow = new QHBoxLayout;
        _outerRow->setContentsMargins(0, 0, 0, 0);
        keepLayout(_outerRow);
    }
    _outerRow->setDirection(QBoxLayout::LeftToRight);
    if (_captionBox->count() > 0)
        _itemBox->setSpacing(captionFont().evaluate().pixelHeight(_monitor));
    if (!_sliderRow) {
        _sliderRow = new QVBoxLayout;
        _sliderRow->setContentsMargins(0, 0, 0, 0);
        keepLayout(_sliderRow);
    }
    _sliderRow->setDirection(QBoxLayout::TopToBottom);
    const int minimum = minimumValue();
    const int maximum = maximumValue();
    const int increment = _increment.isEmpty() ? 1 : int(_increment.evaluate().toInteger());
    const ScriptValue handle = _handleScale.isEmpty() ? ScriptValue() : _handleScale.evaluate();
    const int n = _displayedLabels.size();
    // Labels need a definite height to spread over, so a third is stored when none was given.
    // Without labels an unset height stays unset.
    if (n > 0 && _pairs._partHeight.isEmpty())
        _pairs._partHeight.setValue(Measure(33.33, UNIT_PCT));
    const ScriptValue height = _pairs._partHeight.isEmpty() ? ScriptValue() : _pairs._partHeight.evaluate();
    _slider->setup(_frame, ScriptValue(), height, handle, 2, _showTicks == 1, minimum, maximum, increment,
                   ScriptValue(), _monitor);
    _slider->show();
    if (n > 0) {
        if (!_labelRow) {
            _labelRow = new QVBoxLayout;
            _labelRow->setContentsMargins(0, 0, 0, 0);
            keepLayout(_labelRow);
        }
        _labelRow->setDirection(QBoxLayout::TopToBottom);
        const int available = availableWidth();
        // The labels give way here, not the slider: with 300 available, a slider hint of 20 and a
        // gap of 19, labels wider than 261 are cut to 261.
        if (available < _labelWidth + _slider->sizeHint().width() + gap)
            _labelWidth = available - _slider->sizeHint().width() - gap;
        const ZTFont evaluated = responseFont().evaluate();
        const QFont font = evaluated.isUnset() ? QFont() : evaluated.toQFont(_monitor);
        // Counts down from the top: five labels over 0 to 100 stand for 100, 75, 50, 25 and 0.
        for (int i = 0; i < n; ++i) {
            // The maximum stands at the top.
            const int value = n == 1 ? minimum
                                     : minimum + roundHalfUp(double(n - 1 - i) / (n - 1) * (maximum - minimum));
            ClickableLabel *label = labelAt(i, value);
            label->setup(_displayedLabels.at(i), font, Qt::AlignLeft | Qt::AlignVCenter, true);
            label->setFixedWidth(qMax(0, _labelWidth));
            // A narrower label may wrap onto more lines than were measured, so the height is
            // raised before half of it is used for the spacers below.
            _labelHeight = qMax(_labelHeight, label->sizeHint().height());
            colourWidget(label);
            label->show();
            if (i > 0)
                _labelRow->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Expanding));
            _labelRow->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
        }
        // Half a label height above and below brings the slider's ends level with the centres of
        // the first and last labels.
        const int half = roundHalfUp(_labelHeight / 2.0);
        _sliderRow->addItem(new QSpacerItem(1, half, QSizePolicy::Fixed, QSizePolicy::Fixed));
        _sliderRow->addWidget(_slider, 1);
        _sliderRow->addItem(new QSpacerItem(1, half, QSizePolicy::Fixed, QSizePolicy::Fixed));
        _outerRow->addLayout(_sliderRow);
        _outerRow->addLayout(_labelRow);
    } else {
        _sliderRow->addWidget(_slider);
        _outerRow->addLayout(_sliderRow);
    }
    _itemBox->addLayout(_outerRow);
}

void SliderItem::removeWidgets()
{
    if (!_laidOut)
        return;
    // The inner rows are emptied before the outer row that holds them, and all of them before the
    // base class removes its own part.
    emptyLayout(_labelRow);
    emptyLayout(_sliderRow);
    emptyLayout(_column);
    emptyLayout(_outerRow);
    SurveyItem::removeWidgets();
}

void SliderItem::cacheResponses()
{
    if (!_slider)
        return;
    _cachedResponse.clear();
    const bool changed = _slider->isChangedByUser();
    qDebug().nospace() << "SliderItem::cacheResponses() _required=" << isRequired()
                       << " hasUserChangedValue=" << (changed ? "true" : "false");
    // A required slider that was not moved gives an empty answer. An optional one gives its
    // position even when untouched, so a range of 0 to 100 left alone answers 50.
    if (isRequired() && !changed)
        return;
    _cachedResponse = QStringLiteral("%1").arg(_slider->value());
    qDebug().nospace() << "\tposition=" << _slider->value() << " _cachedResponse=" << _cachedResponse;
}

QString SliderItem::response(int index)
{
    Q_UNUSED(index)
    if (_laidOut)
        cacheResponses();
    return _cachedResponse;
}

// Empty text leaves the slider where it is. A whole number for column 0 is used as the position,
// bounded by the slider's range; other text or another column puts it in the middle, so 7.5 on 0
// to 100 gives 50.
void SliderItem::placeSlider(int column, const QString &text, bool changedByUser)
{
    if (!_slider || text.isEmpty())
        return;
    bool number = false;
    const int value = text.toInt(&number);
    if (column == 0 && number)
        _slider->setValueQuietly(value, changedByUser);
    else
        _slider->setValueQuietly(roundHalfUp((double(minimumValue()) + maximumValue()) / 2.0), changedByUser);
}

// Counts as a user change, so the value also answers a required question.
void SliderItem::setResponse(int column, const QString &text) { placeSlider(column, text, true); }

// Does not count as a user change, so a default alone leaves a required question unanswered.
void SliderItem::applyDefaultResponse(int column, const QString &text) { placeSlider(column, text, false); }

void SliderItem::setFocus()
{
    if (_slider)
        _slider->setFocus(Qt::OtherFocusReason);
}

void SliderItem::generateMonkeyResponse()
{
    if (!_slider)
        return;
    QString drawn;
    int value = 0;
    if (drawMonkeyValue(drawn)) {
        bool number = false;
        value = drawn.toInt(&number);
        // A drawn value that is not a whole number becomes 0, which the slider then moves into its
        // range.
        if (!number)
            value = 0;
    } else {
        RandomGenerator generator;
        value = int(generator.uniform(minimumValue(), maximumValue()));
    }
    // Marked as changed by the user, or a required question would still answer empty.
    _slider->setValueQuietly(value, true);
}

bool SliderItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_INCREMENT: value = _increment.isEmpty() ? ScriptValue() : _increment.evaluate(); return true;
    case PROP_LABEL: {
        // Labels count from 1. A negative index reads as an empty value, while 0 or an index past
        // the last label fails.
        if (index < 0) {
            value = ScriptValue();
            return true;
        }
        if (index < 1 || index > _labels.size())
            return false;
        QString shown;
        // Labels are kept as written, so a read expands the expressions anew and may differ from
        // the text on screen.
        expandInlineExpressions(_labels.at(index - 1), shown, expressionCache());
        value = shown;
        return true;
    }
    case PROP_MAXVALUE: value = qint64(maximumValue()); return true;
    case PROP_MINVALUE: value = qint64(minimumValue()); return true;
    case PROP_SHOWTICKS: value = qint64(_showTicks); return true;
    // Accepted, but the value is left untouched.
    case PROP_SHOWTOOLTIPS: return true;
    case PROP_SLIDERHEIGHT: value = _pairs._partHeight.isEmpty() ? ScriptValue() : _pairs._partHeight.evaluate(); return true;
    case PROP_SLIDERWIDTH: value = _pairs._partWidth.isEmpty() ? ScriptValue() : _pairs._partWidth.evaluate(); return true;
    default: return SurveyItem::getProperty(propertyId, value, index);
    }
}

bool SliderItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_INCREMENT: _increment.setValue(value); return true;
    case PROP_LABEL:
        // A negative index adds a label at the end; 1 up to the number of labels replaces that
        // one. The change shows once prepare measures the labels again.
        if (index < 0) {
            _labels << value.toString();
            return true;
        }
        if (index < 1 || index > _labels.size())
            return false;
        _labels[index - 1] = value.toString();
        return true;
    case PROP_MAXVALUE: _pairs._maximum.setValue(value); return true;
    case PROP_MINVALUE: _pairs._minimum.setValue(value); return true;
    case PROP_SHOWTICKS: _showTicks = int(value.toInteger()); return true;
    case PROP_SHOWTOOLTIPS: return true;
    case PROP_SLIDERHEIGHT: _pairs._partHeight.setValue(value); return true;
    case PROP_SLIDERWIDTH: _pairs._partWidth.setValue(value); return true;
    default: return SurveyItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
