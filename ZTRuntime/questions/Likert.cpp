/*
 * Builds a rating scale as a ring of linked buttons on a grid, fits it to the monitor and turns
 * clicks and keys into answers. buildPoints settles the number of points and makes the buttons and
 * labels; layoutWidget runs it again when they no longer match the count, then measures and places
 * them. Keys move _current round the ring and Return submits it, while a click submits its button
 * directly; both paths end in LikertButton::submit, which posts a WM_LIKERT event. Points count
 * from 1 on the buttons and in script properties, but from 0 in selectPoint and in the posted
 * event.
 */
#include "questions/Likert.h"

#include "graphics/GraphicsBase.h"
#include "input/InputManager.h"
#include "script/Notification.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace zentrel {

namespace {

// Bounds a label set before the count is known as well as a count written through setProperty.
constexpr int kMaxPoints = 256;

} // namespace

// ---- Buttons and widget ----

LikertButton::LikertButton(Likert *owner, QWidget *parent) : ZTButton(owner, parent), _owner(owner) {}

// Selection is simply the focus, which leaves the old button when another takes it, so switching a
// button off needs no work.
void LikertButton::setSelected(bool on)
{
    if (!on)
        return;
    // A point chosen with a key is a keyboard focus, which the run's style draws as the mark.
    if (QWidget *top = window())
        top->setAttribute(Qt::WA_KeyboardFocusChange);
    setFocus(Qt::OtherFocusReason);
}

// Returns the button moved to, which the owner keeps as its current one. Once the ring is closed
// the last button leads to the first, and a lone button leads back to itself.
LikertButton *LikertButton::selectNext()
{
    if (_next)
        _next->setSelected(true);
    return _next;
}

LikertButton *LikertButton::selectPrevious()
{
    if (_previous)
        _previous->setSelected(true);
    return _previous;
}

// Posts the point counted from 0, so the button with value 4 sends 3. The qMax keeps a value of 0
// from wrapping to a huge unsigned number.
void LikertButton::submit()
{
    ZTRunLoop::postInputEvent(nullptr, new ZTEvent(WM_LIKERT, quint64(qMax(0, value() - 1)), 0));
}

void LikertButton::onClicked()
{
    setFocus(Qt::OtherFocusReason);
    submit();
}

LikertWidget::LikertWidget(Likert *owner) : _owner(owner)
{
    setObjectName(QStringLiteral("likertWidget"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::All, QPalette::Window, Qt::white);
    setPalette(colours);
}

void LikertWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const QList<LikertButton *> &buttons = _owner->buttons();
    if (buttons.isEmpty() || !buttons.first()->isVisible())
        return;
    const QRect first = buttons.first()->geometry();
    const QRect last = buttons.last()->geometry();
    const int y = first.center().y();
    // The bar is four pixels high, from y - 2 to y + 1, and joins the centres of the outer
    // buttons. Being child widgets, the buttons are painted over it.
    const QRect bar(QPoint(first.center().x(), y - 2), QPoint(last.center().x() - 1, y + 1));
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    // The outline of a one-pixel pen adds a pixel to the width and the height, so both are reduced
    // by one first.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
}

// ---- Likert ----

Likert::Likert(const QString &name) : Question(IT_LIKERT, name, IN_LIKERT), _widget(new LikertWidget(this))
{
    _grid = new QGridLayout(_widget);
    _grid->setObjectName(QStringLiteral("controlFrameLayout"));
    _widget->hide();
}

// The pointer is null if a parent has already destroyed the widget, and deleting null does
// nothing. The grid, buttons and labels go with the widget.
Likert::~Likert() { delete _widget.data(); }

ZTColor Likert::colorValue() { return _color.evaluate(); }

bool Likert::setLabel(const QString &text, int point)
{
    if (point <= 0) {
        reportErrorText(QStringLiteral("A quote, number, or label is missing."));
        return false;
    }
    // Without a count yet a point still cannot pass the largest scale.
    const int limit = _numPoints > 0 ? _numPoints : kMaxPoints;
    if (point > limit) {
        reportErrorText(QStringLiteral("Illegal reference to selection %1. Likert has only %2 selections.")
                            .arg(point)
                            .arg(limit));
        return false;
    }
    // Skipped points are filled with null strings, which buildPoints later replaces by their
    // numbers: a first label for point 3 ends as "1", "2" and the label.
    while (_buttonValues.size() < point)
        _buttonValues.append(QString());
    _buttonValues[point - 1] = text;
    return true;
}

void Likert::validate()
{
    Question::validate();
    buildPoints();
}

void Likert::buildPoints()
{
    // Without a count the longer list decides, so three button texts and five anchors make five
    // points; with both lists empty the scale gets five.
    if (_numPoints == 0)
        _numPoints = qMax(_buttonValues.size(), _anchors.size());
    if (_numPoints == 0)
        _numPoints = 5;
    while (_anchors.size() < _numPoints)
        _anchors.append(QString());
    while (_buttonValues.size() < _numPoints)
        _buttonValues.append(QString());
    // The old buttons and labels are deleted only while the widget lives, because as its children
    // they die with it and the lists would then hold dangling pointers. Deleting a layout item
    // leaves its widget alone, so both steps are needed.
    if (_widget) {
        while (QLayoutItem *item = _grid->takeAt(0))
            delete item;
        qDeleteAll(_buttons);
        qDeleteAll(_labels);
    }
    _buttons.clear();
    _labels.clear();
    _current = nullptr;
    for (int i = 0; i < _numPoints; ++i) {
        // Tests for null rather than empty, so a text deliberately set to an empty, non-null
        // string stays blank.
        if (_buttonValues.at(i).isNull())
            _buttonValues[i] = QString::number(i + 1);
        if (!_widget)
            continue;
        auto *button = new LikertButton(this, _widget);
        button->setObjectName(QStringLiteral("likertButton%1").arg(i + 1));
        button->hide();
        if (i > 0) {
            _buttons.last()->_next = button;
            button->_previous = _buttons.last();
        }
        _buttons << button;
        auto *label = new QLabel(_widget);
        label->setObjectName(QStringLiteral("likertLabel%1").arg(i + 1));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->hide();
        _labels << label;
    }
    // Closes the ring, so that walking past either end comes round to the other.
    if (!_buttons.isEmpty()) {
        _buttons.last()->_next = _buttons.first();
        _buttons.first()->_previous = _buttons.last();
    }
    _pointsStale = false;
}

void Likert::emptyLayouts()
{
    if (_grid) {
        while (QLayoutItem *item = _grid->takeAt(0))
            delete item;
    }
}

void Likert::layoutWidget()
{
    if (!_widget)
        return;
    // An element without attributes skips validation; a new count arrives between runs.
    if (_pointsStale || _buttons.size() != _numPoints)
        buildPoints();
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int monitorWidth = display ? display->canvasWidth(_monitor) : 0;
    // The gap is 1.5 percent of the canvas width, cut to whole pixels: 1920 gives 28.
    const int spacing = int(monitorWidth * 0.015);
    _grid->setHorizontalSpacing(spacing);
    const ZTFont font = responseFont();
    const ZTFont button = buttonFont();
    const bool ownFont = hasResponseFont();
    _displayedAnchors.clear();
    int labelWidth = 0;
    int side = 0;
    for (int i = 0; i < _numPoints; ++i) {
        QString shown;
        expandInlineExpressions(_anchors.value(i), shown, expressionCache());
        _displayedAnchors << shown;
        if (display) {
            int width = 0;
            int height = 0;
            if (display->calcTextSize(shown, font, 0, width, height, _monitor))
                labelWidth = qMax(labelWidth, width);
            width = height = 0;
            // The buttons are square and share one size, 1.5 times the largest text width or
            // height found on any of them.
            if (display->calcTextSize(_buttonValues.at(i), button, 0, width, height, _monitor))
                side = qMax(side, qMax(roundHalfUp(1.5 * width), roundHalfUp(1.5 * height)));
        }
    }
    // Labels too wide for the monitor are narrowed to an equal share and wrap. With 1920 pixels, a
    // gap of 28 and five points, a label width of 400 would need 2140, so it becomes 384 - 28 =
    // 356.
    if (_numPoints > 0 && monitorWidth < (labelWidth + spacing) * _numPoints)
        labelWidth = roundHalfUp(double(monitorWidth) / _numPoints) - spacing;
    for (int e = 0; e < _numPoints; ++e) {
        LikertButton *b = _buttons.at(e);
        b->setup(_widget, ScriptValue(Measure(side, UNIT_PX)), ScriptValue(Measure(side, UNIT_PX)),
                 _buttonValues.at(e), button, e + 1, WM_LIKERT, _monitor, true);
        QLabel *label = _labels.at(e);
        // With very many points the gap can exceed a point's share, which makes the width
        // negative; it is held at 0.
        label->setFixedWidth(qMax(0, labelWidth));
        label->setText(_displayedAnchors.at(e));
        if (ownFont)
            label->setFont(font.toQFont(_monitor));
        _grid->addWidget(label, 0, e, Qt::AlignCenter);
        _grid->addWidget(b, 1, e, Qt::AlignCenter);
        label->show();
        b->show();
        if (!_anchorWidth.isEmpty())
            _grid->setColumnMinimumWidth(e, toPixels(_anchorWidth, 0));
    }
    placeWidget(_widget);
}

void Likert::showWidget()
{
    if (!_widget)
        return;
    QWidget *parent = controlParent();
    if (parent && _widget->parentWidget() != parent)
        _widget->setParent(parent);
    // Must follow setParent, since Qt hides a widget when its parent changes.
    _widget->show();
    _widget->raise();
    // Focuses the middle point, index 2 of five and also of four, without making it _current.
    // Return therefore submits nothing until a point has been chosen by key.
    if (!_buttons.isEmpty())
        _buttons.at(_numPoints / 2)->setFocus(Qt::OtherFocusReason);
}

// Detaching the widget keeps it from being destroyed with the window that held it, so it can be
// shown again.
void Likert::hideWidget()
{
    if (!_widget)
        return;
    _widget->hide();
    _widget->setParent(nullptr);
}

// A walk starts from the middle and then takes its step, so on five points the first move forward
// lands on point 4 and the first move back on point 2.
void Likert::startSelection()
{
    if (!_current && !_buttons.isEmpty())
        _current = _buttons.at(_numPoints / 2);
}

void Likert::selectNext()
{
    startSelection();
    if (_current)
        _current = _current->selectNext();
}

void Likert::selectPrevious()
{
    startSelection();
    if (_current)
        _current = _current->selectPrevious();
}

bool Likert::selectPoint(int index)
{
    if (index < 0 || index >= _buttons.size())
        return false;
    _current = _buttons.at(index);
    _current->setSelected(true);
    return true;
}

// Clearing _current makes a second Return do nothing and lets the next walk start from the middle
// again.
void Likert::submitSelection()
{
    if (!_current)
        return;
    _current->submit();
    _current = nullptr;
}

// Returns true when the key was used up here. Hotkeys, auto-repeats, unlisted keys and keys after
// an abort return false.
bool Likert::handleKeyEvent(QEvent *event)
{
    if (isScriptAborted() || !isNonRepeatKeyEvent(event))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (handleHotkey(key))
        return false;
    const int code = key->key();
    const bool digit = code >= Qt::Key_1 && code <= Qt::Key_9;
    const bool listed = digit || code == Qt::Key_Space || code == Qt::Key_Tab || code == Qt::Key_Right
        || code == Qt::Key_Down || code == Qt::Key_Left || code == Qt::Key_Up || code == Qt::Key_Delete
        || code == Qt::Key_Return;
    if (!listed || (code == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
        return false;
    // The press does the work; the matching release is merely accepted, so one stroke never moves
    // or submits twice.
    if (key->type() == QEvent::KeyPress) {
        if (digit) {
            // Digits reach points 1 to 9 directly. A digit beyond the scale is left unhandled, and
            // later points are reached by walking.
            if (!selectPoint(code - Qt::Key_1))
                return false;
        } else if (code == Qt::Key_Left || code == Qt::Key_Up || code == Qt::Key_Delete) {
            selectPrevious();
        } else if (code == Qt::Key_Return) {
            submitSelection();
        } else {
            selectNext();
        }
    }
    key->accept();
    return true;
}

bool Likert::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ANCHORLABEL:
        // The script's index starts at 1; one outside the list reads as an empty value, yet the
        // property still counts as known.
        value = index >= 1 && index <= _anchors.size() ? ScriptValue(_anchors.at(index - 1)) : ScriptValue();
        return true;
    case PROP_ANCHORVALUE:
        value = index >= 1 && index <= _buttonValues.size() ? ScriptValue(_buttonValues.at(index - 1))
                                                             : ScriptValue();
        return true;
    case PROP_ANCHORWIDTH: value = _anchorWidth.isEmpty() ? ScriptValue() : _anchorWidth.evaluate(); return true;
    case PROP_NUMPOINTS: value = qint64(_numPoints); return true;
    case PROP_SCALEWIDTH:
        if (_widget)
            _widget->adjustSize();
        value = qint64(_widget ? _widget->width() : 0);
        return true;
    default: return Question::getProperty(propertyId, value, index);
    }
}

bool Likert::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // An index of 0 or less appends, an index within the list replaces, and one past the end is
    // refused rather than padded.
    const auto writeList = [&](QStringList &list) {
        if (index <= 0) {
            list.append(value.toString());
            return true;
        }
        if (index > list.size())
            return false;
        list[index - 1] = value.toString();
        return true;
    };
    switch (propertyId) {
    case PROP_ANCHORLABEL: return writeList(_anchors);
    case PROP_ANCHORVALUE: return writeList(_buttonValues);
    case PROP_ANCHORWIDTH: _anchorWidth.setValue(value); return true;
    case PROP_NUMPOINTS: {
        const qint64 points = value.toInteger();
        // A bad count raises an error and leaves the old one standing; true is still returned
        // because the property itself was recognised.
        if (points < 1 || points > kMaxPoints) {
            raiseError2(ErrInvalidPropertyValue, value.toString(), QStringLiteral("numpoints"));
            return true;
        }
        // The buttons, labels and ring follow the new count before the next layout.
        if (int(points) != _numPoints) {
            _numPoints = int(points);
            _pointsStale = true;
        }
        return true;
    }
    default: return Question::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
