/*
 * Carries a question through its life around the trial: preparation lays out the widget, placement
 * centres it on the position point within the screen, and finishing empties the layouts for the
 * next round. Positions and sizes are kept as expressions in the pair settings and evaluated when
 * needed, so a property set by a script takes effect at the next layout. Derived questions supply
 * the layout, show, hide and emptying steps that this code calls. Fonts fall back from the
 * question's own to the script's defaults.
 */
#include "questions/Question.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "values/Measure.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"

#include <QWidget>

#include <cmath>

namespace zentrel {

namespace {

// A bare 40 becomes 40 pct; a value that already has a unit passes through unchanged.
Measure pctWhenUnitless(const ScriptValue &value)
{
    const Measure m = value.toMeasure();
    return m.unit() == UNIT_NONE ? Measure(m.number(), UNIT_PCT) : m;
}

int monitorExtent(int axis, int monitor)
{
    // Without a graphics instance the extent is 0, which can make the centred maxima below
    // negative; placeWidget() therefore clamps the width at 0.
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display)
        return 0;
    return axis == 0 ? display->canvasWidth(monitor) : display->canvasHeight(monitor);
}

} // namespace

// Floor keeps halves going upwards for negative values too: 2.5 gives 3 and -2.5 gives -2, where
// std::round would give -3.
int Question::roundHalfUp(double value) { return int(std::floor(value + 0.5)); }

Question::Question(int type, const QString &name, int device) : Trial(type, name), _device(device)
{
    // The position starts in the middle of the screen until an attribute or a property replaces
    // it.
    _pairs._x.setValue(Measure(50.0, UNIT_PCT));
    _pairs._y.setValue(Measure(50.0, UNIT_PCT));
    _buttonFont.setHeight(Measure(1.5, UNIT_PCT));
    InputDeviceRef own;
    own._device = device;
    setInputDevice(own);
}

bool Question::prepare()
{
    // A second preparation first ends the previous one, so the layouts are emptied before
    // layoutWidget() fills them again.
    if (isPrepared())
        finishTrial();
    // The layout waits for the trial's own preparation, and a failure there leaves the widget as
    // it was.
    if (!Trial::prepare())
        return false;
    layoutWidget();
    return true;
}

void Question::finishTrial()
{
    // Checked before the base call, so the layouts are emptied just for a trial that was prepared.
    if (!isPrepared())
        return;
    Trial::finishTrial();
    emptyLayouts();
}

bool Question::takeSendRequest(QEvent *event, int subType)
{
    if (!event || event->type() != ZTEvent::kType)
        return false;
    // The type test comes first and the cast confirms the class. An event with another sub-type is
    // not accepted here, so the caller can go on handling it.
    auto *z = dynamic_cast<ZTEvent *>(event);
    if (!z || z->subType() != subType)
        return false;
    event->accept();
    return true;
}

qint64 Question::heightReading(int propertyId, int defaultUnit)
{
    if (_pairs._height.isEmpty())
        return 0;
    const Measure m = _pairs._height.evaluate().toMeasure();
    // Any id other than heightpct is read as pixels. The conversion to an integer drops the
    // fraction, so 12.9 reads as 12.
    return qint64(propertyId == PROP_HEIGHTPCT ? m.toPercent(1, _monitor, defaultUnit).number()
                                               : m.toPixels(1, _monitor, defaultUnit).number());
}

void Question::applyDefaults()
{
    Trial::applyDefaults();
    // Set again after the base defaults, so the question ends up with the device given to its
    // constructor whatever those defaults assigned.
    InputDeviceRef own = inputDevice();
    own._device = _device;
    setInputDevice(own);
    useAnyResponseSet();
}

ZTFont Question::responseFont()
{
    // Once any part of the own font is set, the own font is used as a whole; parts are not mixed
    // here with the defaults element's font. With neither available the result is a
    // default-constructed font.
    if (_responseFont.hasParts())
        return _responseFont.evaluate();
    Script *script = owningScript();
    if (Defaults *defaults = script ? script->defaultsElement() : nullptr)
        return defaults->font().evaluate();
    return ZTFont();
}

bool Question::hasResponseFont() const
{
    if (_responseFont.hasParts())
        return true;
    Script *script = owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    return defaults && !defaults->font().font().isUnset();
}

ZTFont Question::buttonFont() { return _buttonFont.evaluate(); }

// Twice the distance to the nearer edge, the widest a widget centred on x can be without leaving
// the screen. At a screen width of 1000, x = 300 allows 600 and x = 800 allows 400.
int Question::maxCentredWidth(int x) const
{
    const int w = monitorExtent(0, _monitor);
    return x > roundHalfUp(w * 0.5) ? 2 * (w - x) : 2 * x;
}

int Question::maxCentredHeight(int y) const
{
    const int h = monitorExtent(1, _monitor);
    return y > roundHalfUp(h * 0.5) ? 2 * (h - y) : 2 * y;
}

int Question::toPixels(ScriptExpression &expression, int axis)
{
    if (expression.isEmpty())
        return 0;
    return int(expression.evaluate().toPixels(axis, _monitor, UNIT_PCT).number());
}

int Question::positionX() { return toPixels(_pairs._x, 0); }
int Question::positionY() { return toPixels(_pairs._y, 1); }

QWidget *Question::controlParent() const
{
    // The window of the question's own monitor is preferred and g_runWindow stands in for it.
    // Callers must expect null when there is neither.
    RunWindow *window = RunWindow::forMonitor(_monitor);
    if (!window)
        window = g_runWindow;
    return window ? window->activeControlWidget() : nullptr;
}

void Question::showOverRunWindow(QWidget *widget) const
{
    QWidget *parent = controlParent();
    if (parent && widget->parentWidget() != parent) {
        // setParent() moves a widget to the new parent's origin and hides it, so the geometry is
        // saved and restored around it and show() follows.
        const QRect geometry = widget->geometry();
        widget->setParent(parent);
        widget->setGeometry(geometry);
    }
    widget->show();
    widget->raise();
}

void Question::placeWidget(QWidget *widget, bool above)
{
    QWidget *parent = controlParent();
    if (parent && widget->parentWidget() != parent)
        widget->setParent(parent);
    const int x = positionX();
    const int y = positionY();
    // The limit has to be set before adjustSize(), since the adjusted size is what the rectangle
    // is computed from.
    widget->setMaximumWidth(qMax(0, maxCentredWidth(x)));
    widget->adjustSize();
    const QSize size = widget->size();
    // With y = 400 and a height of 100, the top is 295 when above, making the last row 394, and
    // 350 when centred.
    const int top = above ? y - size.height() - 5 : y - size.height() / 2;
    QRect rect(x - size.width() / 2, top, size.width(), size.height());
    _widgetRect = rect;
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->canvasRectToWindow(rect, _monitor);
    widget->setGeometry(rect);
}

void Question::applyMouseCursor()
{
    int shown = showMouseCursor();
    // -1 means no explicit choice, so the cursor is visible exactly when the mouse is used. Use
    // and visibility are passed on separately, which allows a mouse that works while its cursor is
    // hidden.
    if (shown == -1)
        shown = _usesMouse ? 1 : 0;
    setArrowCursor();
    if (g_runLoop)
        g_runLoop->setMouseState(_usesMouse, shown == 1);
}

bool Question::getProperty(int propertyId, ScriptValue &value, int index)
{
    const auto position = [this](ScriptExpression &expression, int axis, int unit) {
        // An unset position reads as 0 here, while hposition and vposition give an empty value for
        // it. Fractions are dropped: 33.7 reads as 33.
        if (expression.isEmpty())
            return ScriptValue(qint64(0));
        const Measure m = expression.evaluate().toMeasure();
        const Measure converted = unit == UNIT_PCT ? m.toPercent(axis, _monitor, UNIT_PCT)
                                                   : m.toPixels(axis, _monitor, UNIT_PX);
        return ScriptValue(qint64(converted.number()));
    };
    switch (propertyId) {
    case PROP_FONTHEIGHT: value = responseFont().height(); return true;
    case PROP_HEIGHT:
        // Without a set height the last laid-out one is reported, which is 0 before the first
        // layout because the initial rectangle is empty.
        if (_pairs._height.isEmpty())
            value = qint64(_widgetRect.height());
        else
            value = _pairs._height.evaluate();
        return true;
    case PROP_WIDTH:
        if (_pairs._width.isEmpty())
            value = qint64(_widgetRect.width());
        else
            value = _pairs._width.evaluate();
        return true;
    case PROP_HPOSITION: value = _pairs._x.isEmpty() ? ScriptValue() : _pairs._x.evaluate(); return true;
    case PROP_VPOSITION: value = _pairs._y.isEmpty() ? ScriptValue() : _pairs._y.evaluate(); return true;
    case PROP_XPCT: value = position(_pairs._x, 0, UNIT_PCT); return true;
    case PROP_XPX: value = position(_pairs._x, 0, UNIT_PX); return true;
    case PROP_YPCT: value = position(_pairs._y, 1, UNIT_PCT); return true;
    case PROP_YPX: value = position(_pairs._y, 1, UNIT_PX); return true;
    default: return Trial::getProperty(propertyId, value, index);
    }
}

bool Question::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The conversion happens when the property is set, so the stored measure already carries the
    // unit the property names; a bare 25 given to xpct is kept as 25 pct.
    const auto converted = [this](const ScriptValue &v, int axis, int unit) {
        const Measure m = v.toMeasure();
        return ScriptValue(unit == UNIT_PCT ? m.toPercent(axis, _monitor, UNIT_PCT)
                                            : m.toPixels(axis, _monitor, UNIT_PX));
    };
    switch (propertyId) {
    case PROP_FONTHEIGHT: return _responseFont.setHeight(value);
    // Sizes get their pct unit before they are stored, whereas hposition and vposition are stored
    // as given and a bare number is taken as pct at layout.
    case PROP_HEIGHT: _pairs._height.setValue(pctWhenUnitless(value)); return true;
    case PROP_WIDTH: _pairs._width.setValue(pctWhenUnitless(value)); return true;
    case PROP_HPOSITION: _pairs._x.setValue(value); return true;
    case PROP_VPOSITION: _pairs._y.setValue(value); return true;
    case PROP_XPCT: _pairs._x.setValue(converted(value, 0, UNIT_PCT)); return true;
    case PROP_XPX: _pairs._x.setValue(converted(value, 0, UNIT_PX)); return true;
    case PROP_YPCT: _pairs._y.setValue(converted(value, 1, UNIT_PCT)); return true;
    case PROP_YPX: _pairs._y.setValue(converted(value, 1, UNIT_PX)); return true;
    default: return Trial::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
