/*
 * Lets a participant answer by moving a slider along an integer range and confirming with a
 * button. At each layout the boxes are emptied, the labels expanded and the expressions evaluated;
 * the horizontal or vertical layout then bounds the container, fills its grid and places it last,
 * because its size depends on its contents. Slider, button and labels are reused from one layout
 * to the next, and just the layout items around them are made anew. A button click, the release of
 * Return and a send request all end in sendValue(), which posts the slider's value as an input
 * event.
 */
#include "questions/SliderTrial.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "questions/survey/SliderControl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace zentrel {

using survey::ClickableLabel;
using survey::SliderControl;

namespace {

// Takes the front item until takeAt() returns null, so no index shifts under the loop. Deleting a
// widget item or spacer leaves the widget itself alive, which lets the next layout add the same
// slider, button and labels again.
void emptyBox(QLayout *layout)
{
    // The rows and columns are made on first need, so those of an orientation not yet laid out are
    // still null.
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Nested rows and columns stay: they are the trial's own and are refilled.
        if (!item->layout())
            delete item;
    }
}

} // namespace

SliderButton::SliderButton(SliderTrial *owner, QWidget *parent) : ZTButton(owner, parent), _owner(owner) {}

// Replaces the base handler, which posts nothing for a button set up with value 0 and event type
// 0, as both layouts do here.
void SliderButton::onClicked() { _owner->sendValue(); }

SliderTrial::SliderTrial(const QString &name) : Question(IT_SLIDERTRIAL, name, IN_SLIDERTRIAL), _container(new QWidget)
{
    _container->setObjectName(QStringLiteral("controlFrame"));
    // The container has no parent yet and would appear as a window of its own if shown.
    _container->hide();
    _grid = new QGridLayout(_container);
    _slider = new SliderControl(_container);
    _slider->setObjectName(QStringLiteral("slider"));
    _button = new SliderButton(this, _container);
    _button->setObjectName(QStringLiteral("sliderButton"));
    // Without settings from the script the range is 0 to 100 in steps of 1, and an untouched
    // slider is accepted.
    _pairs._minimum.setValue(qint64(0));
    _pairs._maximum.setValue(qint64(100));
    _increment.setValue(qint64(1));
    _required.setValue(qint64(0));
}

SliderTrial::~SliderTrial()
{
    // Rows and columns taken out of the grid by the last emptying belong to no widget.
    for (QLayout *box : {static_cast<QLayout *>(_labelRow), static_cast<QLayout *>(_sliderRow),
                         static_cast<QLayout *>(_labelColumn), static_cast<QLayout *>(_sliderColumn)}) {
        // A box still in the grid has a parent and is destroyed with the container. This loop has
        // to run before that, since the pointers to such boxes dangle afterwards.
        if (box && !box->parent())
            delete box;
    }
    delete _container.data();
}

void SliderTrial::applyDefaults()
{
    Question::applyDefaults();
    // Set after the base defaults so that this mode has the last word.
    setResponseMode(RM_FREE);
}

void SliderTrial::validate()
{
    Question::validate();
    // Orientation 1 is reported as an invalid setting and replaced by 0, so the trial goes on as a
    // horizontal slider.
    if (_orientation == 1) {
        if (Script *script = owningScript())
            script->setCurrentAttributeName(QStringLiteral("orientation"));
        reportScriptError(ErrNotValidSetting, QStringLiteral("horizontalequal"));
        _orientation = 0;
    }
}

int SliderTrial::minimumValue() { return int(_pairs._minimum.evaluate().toInteger()); }
int SliderTrial::maximumValue() { return int(_pairs._maximum.evaluate().toInteger()); }
// The expressions are evaluated on each call, so a layout reads the range once and works with
// those numbers throughout. An empty increment counts as 1.
int SliderTrial::incrementValue() { return _increment.isEmpty() ? 1 : int(_increment.evaluate().toInteger()); }

void SliderTrial::sendValue()
{
    // A negative value fits the unsigned field as its 64-bit two's complement: -5 travels as 2^64
    // - 5 and converts back to -5.
    ZTRunLoop::postInputEvent(nullptr, new ZTEvent(WM_SLIDERTRIAL, quint64(qint64(_slider->value())), 0));
}

bool SliderTrial::hasUserChangedValue() const { return _slider->isChangedByUser(); }
int SliderTrial::sliderValue() const { return _slider->value(); }

// The grid gives up the boxes without deleting them, which leaves them without a parent.
// addLayout() needs that, as Qt refuses a layout that already has one.
void SliderTrial::emptyLayouts()
{
    emptyBox(_labelRow);
    emptyBox(_sliderRow);
    emptyBox(_labelColumn);
    emptyBox(_sliderColumn);
    emptyBox(_grid);
}

// Without a position a vertical slider stands at (25 %, 50 %), a horizontal one at (50 %, 75 %).
int SliderTrial::layoutX()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!_pairs._x.isEmpty())
        return positionX();
    // On a canvas 1920 wide this is 480 for a vertical slider and 960 for a horizontal one;
    // without a display it is 0.
    return int((display ? display->canvasWidth(_monitor) : 0) * (_orientation == 2 ? 0.25 : 0.5));
}

int SliderTrial::layoutY()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!_pairs._y.isEmpty())
        return positionY();
    // On a canvas 1080 high this is 540 for a vertical slider and 810 for a horizontal one.
    return int((display ? display->canvasHeight(_monitor) : 0) * (_orientation == 2 ? 0.5 : 0.75));
}

void SliderTrial::layoutWidget()
{
    if (!_container)
        return;
    // Has to come first: the layouts only append, so spacers and stretches of an earlier layout
    // would otherwise pile up.
    emptyLayouts();
    _displayedLabels.clear();
    for (const QString &label : qAsConst(_labels)) {
        QString shown;
        // The raw labels are kept and expanded again for each layout, so inline expressions show
        // their current values.
        expandInlineExpressions(label, shown, expressionCache());
        _displayedLabels << shown;
    }
    if (_orientation == 2)
        layoutVertical();
    else
        layoutHorizontal();
}

// A text that cannot be measured counts as 0 wide, and without a display the result is 0.
int SliderTrial::widestLabel(const ZTFont &font) const
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    int widest = 0;
    for (const QString &text : qAsConst(_displayedLabels)) {
        int width = 0;
        int height = 0;
        if (display && display->calcTextSize(text, font, 0, width, height, _monitor))
            widest = qMax(widest, width);
    }
    return widest;
}

// Needs at least one displayed label. With five labels over 0 to 100, step 1 gives 1/4 * 100 = 25;
// with three over 1 to 10, step 1 gives 1 + round(4.5) = 6.
int SliderTrial::labelValue(int step, int minimum, int maximum) const
{
    const int k = _displayedLabels.size();
    // One label alone carries the minimum: k - 1 is 0 there.
    return k == 1 ? minimum : minimum + Question::roundHalfUp(double(step) / (k - 1) * (maximum - minimum));
}

ClickableLabel *SliderTrial::setUpLabel(int i, int value, const ZTFont &font, Qt::Alignment alignment)
{
    // Labels must be set up in the order 0, 1, 2 and so on, because a new one is appended and then
    // read back at index i. The click is connected only on creation, so a repeated layout adds no
    // second connection.
    if (i >= _labelWidgets.size()) {
        auto *label = new ClickableLabel(_container, value);
        label->setObjectName(QStringLiteral("sliderLabel%1").arg(i + 1));
        QObject::connect(label, &ClickableLabel::clicked, _slider, &SliderControl::labelClick);
        _labelWidgets << label;
    }
    ClickableLabel *label = _labelWidgets.at(i);
    label->setup(_displayedLabels.at(i), hasResponseFont() ? font.toQFont(_monitor) : QFont(), alignment, true);
    return label;
}

int SliderTrial::boundContainer(int x, int y, int axis)
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int monitorWidth = display ? display->canvasWidth(_monitor) : 0;
    const int monitorHeight = display ? display->canvasHeight(_monitor) : 0;
    const int m = maxCentredWidth(x);
    const int n = maxCentredHeight(y);
    // Lifts the limits of an earlier layout first; a fixed width or height sets both minimum and
    // maximum and would otherwise persist.
    _container->setMinimumSize(0, 0);
    _container->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    int c = m;
    if (_pairs._width.isEmpty()) {
        _container->setMaximumWidth(qMax(0, m));
        // With 800 available on a canvas 1920 wide, half is 960 and does not fit, so no minimum is
        // set that would contradict the maximum.
        if (axis == 0 && m >= int(monitorWidth * 0.5))
            _container->setMinimumWidth(int(monitorWidth * 0.5));
    } else {
        // A given width is cut to what fits. The result may be negative; the widget limits are
        // held at 0 here, and the callers do the same for label widths.
        c = qMin(m, toPixels(_pairs._width, 0));
        _container->setFixedWidth(qMax(0, c));
    }
    if (_pairs._height.isEmpty()) {
        _container->setMaximumHeight(qMax(0, n));
        if (axis == 1 && n >= int(monitorHeight * 0.5))
            _container->setMinimumHeight(int(monitorHeight * 0.5));
    } else {
        _container->setFixedHeight(qMax(0, qMin(n, toPixels(_pairs._height, 1))));
    }
    return c;
}

void SliderTrial::placeContainer(int x, int y)
{
    // The contents must be complete by now. A container of 400 by 100 centred on (960, 810) gets
    // its top left corner at (760, 760).
    _container->adjustSize();
    const QSize size = _container->size();
    QRect rect(x - size.width() / 2, y - size.height() / 2, size.width(), size.height());
    // Kept in canvas coordinates, before the rectangle is converted for the window.
    _widgetRect = rect;
    // Reparenting hides a widget and resets its position, so it comes before setGeometry(), and
    // showWidget() has to show the container afterwards.
    if (QWidget *parent = controlParent())
        _container->setParent(parent);
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->canvasRectToWindow(rect, _monitor);
    _container->setGeometry(rect);
}

void SliderTrial::layoutHorizontal()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int monitorWidth = display ? display->canvasWidth(_monitor) : 0;
    const int monitorHeight = display ? display->canvasHeight(_monitor) : 0;
    const int gap = int(monitorWidth * 0.0075);
    _grid->setVerticalSpacing(int(monitorHeight * 0.02));
    const int x = layoutX();
    const int y = layoutY();
    const int c = boundContainer(x, y, 0);
    const int minimum = minimumValue();
    const int maximum = maximumValue();
    const ScriptValue handle = _handleScale.isEmpty() ? ScriptValue() : _handleScale.evaluate();
    const ScriptValue start = _defaultResponse.isEmpty() ? ScriptValue() : _defaultResponse.evaluate();
    // The button goes below the slider: row 1 without labels, row 2 when the labels take row 0.
    int buttonRow = 1;
    if (_displayedLabels.isEmpty()) {
        _slider->setup(_container, ScriptValue(), ScriptValue(), handle, _orientation, _showTicks, minimum, maximum,
                       incrementValue(), start, _monitor);
        _grid->addWidget(_slider, 0, 0);
    } else {
        const int k = _displayedLabels.size();
        const ZTFont font = responseFont();
        const int d = widestLabel(font);
        // If the labels and gaps exceed the available width, each gets an equal share. With c =
        // 600, k = 5, d = 150 and gap = 14, 5 * 164 = 820 is too wide, so the width is 120 - 14 =
        // 106; with c = 900 it stays 150.
        const int labelWidth = c < k * (d + gap) ? Question::roundHalfUp(double(c) / k) - gap : d;
        if (!_labelRow) {
            _labelRow = new QHBoxLayout;
            _sliderRow = new QHBoxLayout;
        }
        Script *script = owningScript();
        Defaults *defaults = script ? script->defaultsElement() : nullptr;
        QPalette colours = _container->palette();
        if (script)
            colours.setColor(QPalette::Window, script->screenColor().toQColor());
        if (defaults)
            colours.setColor(QPalette::WindowText, defaults->textColor().evaluate().toQColor());
        for (int i = 0; i < k; ++i) {
            ClickableLabel *label = setUpLabel(i, labelValue(i, minimum, maximum), font, Qt::AlignCenter);
            label->setFixedWidth(qMax(0, labelWidth));
            label->setPalette(colours);
            label->setAutoFillBackground(true);
            label->show();
            // The stretches between labels take up the spare width, so the first and last label
            // stay at the ends of the row.
            if (i > 0)
                _labelRow->addStretch();
            _labelRow->addWidget(label, 0, Qt::AlignCenter);
        }
        _grid->addLayout(_labelRow, 0, 0);
        _slider->setPalette(colours);
        _slider->setup(_container, ScriptValue(), ScriptValue(), handle, _orientation, _showTicks, minimum, maximum,
                       incrementValue(), start, _monitor);
        // Half a label at both sides puts the slider's ends under the centres of the outer labels:
        // 53 pixels for labels 106 wide.
        _sliderRow->addSpacing(labelWidth / 2);
        _sliderRow->addWidget(_slider);
        _sliderRow->addSpacing(labelWidth / 2);
        _grid->addLayout(_sliderRow, 1, 0);
        buttonRow = 2;
    }
    _slider->show();
    _button->setup(_container, ScriptValue(), ScriptValue(), _buttonLabel, buttonFont(), 0, 0, _monitor, true);
    _grid->addWidget(_button, buttonRow, 0, Qt::AlignCenter);
    _button->show();
    placeContainer(x, y);
}

void SliderTrial::layoutVertical()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int monitorWidth = display ? display->canvasWidth(_monitor) : 0;
    const int monitorHeight = display ? display->canvasHeight(_monitor) : 0;
    const int hspacing = int(monitorWidth * 0.01);
    _grid->setHorizontalSpacing(hspacing);
    _grid->setVerticalSpacing(int(monitorHeight * 0.015));
    const int x = layoutX();
    const int y = layoutY();
    const int c = boundContainer(x, y, 1);
    const int minimum = minimumValue();
    const int maximum = maximumValue();
    const ScriptValue handle = _handleScale.isEmpty() ? ScriptValue() : _handleScale.evaluate();
    const ScriptValue start = _defaultResponse.isEmpty() ? ScriptValue() : _defaultResponse.evaluate();
    // Both columns are made together, so testing one is enough.
    if (!_sliderColumn) {
        _labelColumn = new QVBoxLayout;
        _sliderColumn = new QVBoxLayout;
    }
    _slider->setup(_container, ScriptValue(), _pairs._height.isEmpty() ? ScriptValue() : _pairs._height.evaluate(),
                   handle, _orientation, _showTicks, minimum, maximum, incrementValue(), start, _monitor);
    _slider->show();
    const int k = _displayedLabels.size();
    int tallest = 0;
    if (k > 0) {
        const ZTFont font = responseFont();
        const int d = widestLabel(font);
        // Leaves a spacing on both sides of the labels. With c = 200, d = 190 and hspacing = 19,
        // 228 is too wide and the labels get 200 - 38 = 162.
        const int labelWidth = c < d + 2 * hspacing ? c - 2 * hspacing : d;
        for (int i = 0; i < k; ++i) {
            // From the top down: the first label stands at the maximum.
            ClickableLabel *label =
                setUpLabel(i, labelValue(k - 1 - i, minimum, maximum), font, Qt::AlignLeft | Qt::AlignVCenter);
            label->setFixedWidth(qMax(0, labelWidth));
            label->show();
            tallest = qMax(tallest, label->sizeHint().height());
            if (i > 0)
                _labelColumn->addStretch();
            _labelColumn->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
        }
        _grid->addLayout(_labelColumn, 0, 1);
    }
    // Half the tallest label above and below brings the slider's ends level with the middle of the
    // outer labels. Without labels both spacings are 0.
    _sliderColumn->addSpacing(tallest / 2);
    _sliderColumn->addWidget(_slider);
    _sliderColumn->addSpacing(tallest / 2);
    _grid->addLayout(_sliderColumn, 0, 0);
    _button->setup(_container, ScriptValue(), ScriptValue(), _buttonLabel, buttonFont(), 0, 0, _monitor, true);
    // A column span of -1 reaches to the last column, which centres the button under slider and
    // labels together.
    _grid->addWidget(_button, 1, 0, 1, -1, Qt::AlignTop | Qt::AlignHCenter);
    _button->show();
    placeContainer(x, y);
}

void SliderTrial::showWidget()
{
    if (!_container)
        return;
    showOverRunWindow(_container);
    // The slider can be moved by keyboard at once; Escape in handleKeyEvent() hands the focus to
    // the run widget.
    _slider->setFocus(Qt::OtherFocusReason);
}

void SliderTrial::hideWidget()
{
    if (_container)
        _container->hide();
}

bool SliderTrial::isValidResponse(QEvent *event)
{
    // The base check runs in every case. Its result is overruled only when an answer is required,
    // the script is not in monkey mode and the user has not changed the slider.
    const bool valid = Trial::isValidResponse(event);
    const Script *script = owningScript();
    if ((script && script->isMonkeyMode()) || !_required.evaluate().toBool() || hasUserChangedValue())
        return valid;
    return false;
}

bool SliderTrial::handleKeyEvent(QEvent *event)
{
    if (isScriptAborted())
        return false;
    if (isNonRepeatKeyEvent(event)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleHotkey(key))
            return false;
        if (key->key() == Qt::Key_Escape) {
            if (g_runWindow && g_runWindow->runWidget())
                g_runWindow->runWidget()->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // The press is swallowed and only the release clicks, so one keystroke sends one value.
        // The click runs through the button's handler to sendValue(), as a mouse click does.
        if (key->key() == Qt::Key_Return && _button) {
            if (key->type() == QEvent::KeyRelease)
                _button->click();
            key->accept();
            return true;
        }
        return false;
    }
    // An event that is not a non-repeat key event is handled only if it is a request to send the
    // response.
    if (!takeSendRequest(event, WM_SLIDERTRIAL_SENDRESPONSE))
        return false;
    sendValue();
    return true;
}

bool SliderTrial::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_BUTTONLABEL: value = _buttonLabel; return true;
    case PROP_DEFAULTRESPONSE:
        value = _defaultResponse.isEmpty() ? ScriptValue() : _defaultResponse.evaluate();
        return true;
    case PROP_HEIGHTPCT:
    case PROP_HEIGHTPX: value = heightReading(propertyId, UNIT_PCT); return true;
    // Both ends of the range can be read here, but setProperty() has no case for them and leaves
    // them to the base class.
    case PROP_MAXVALUE: value = qint64(maximumValue()); return true;
    case PROP_MINVALUE: value = qint64(minimumValue()); return true;
    case PROP_REQUIRED: value = _required.evaluate(); return true;
    default: return Question::getProperty(propertyId, value, index);
    }
}

bool SliderTrial::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The new values are only stored here; button text, start value and height reach the widgets
    // at the next layout.
    switch (propertyId) {
    case PROP_BUTTONLABEL: _buttonLabel = value.toString(); return true;
    case PROP_DEFAULTRESPONSE: _defaultResponse.setValue(value); return true;
    case PROP_HEIGHTPCT:
        _pairs._height.setValue(value.toMeasure().toPercent(1, _monitor, UNIT_PCT));
        return true;
    case PROP_HEIGHTPX: _pairs._height.setValue(value.toMeasure().toPixels(1, _monitor, UNIT_PX)); return true;
    case PROP_REQUIRED: _required.setValue(value); return true;
    default: return Question::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
