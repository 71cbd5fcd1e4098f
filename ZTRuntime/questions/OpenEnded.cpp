/*
 * Runs a typed-answer question: a text box with a submit button, sized from the font and the
 * script's settings. The button, the box's own submit, the Return key and a posted send request
 * all lead to sendResponse, which copies the text into an IN_OPENENDED event. isValidResponse
 * later judges that event's text against the required, mask and range settings, and on refusal
 * returns the focus to the box. prepare clears the keystroke times that text changes then fill in.
 * The layout decides whether the box is really multi-line, and the key handling depends on that
 * result.
 */
#include "questions/OpenEnded.h"

#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace zentrel {

namespace {

// Measured to get an average character width. Each half has 26 letters, 10 digits and 5 signs, so
// the two make 82; kSampleLength must change with the text.
const char kSample[] = "abcdefghijklmnopqrstuvwxyz1234567890!@#$%ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%";
constexpr int kSampleLength = 82;

} // namespace

OpenEndedEdit::OpenEndedEdit(OpenEnded *owner) : TextboxControl(nullptr), _openEnded(owner) {}

void OpenEndedEdit::textChanged() { _openEnded->noteKeystroke(); }

void OpenEndedEdit::submit() { _openEnded->sendResponse(false); }

OpenEndedButton::OpenEndedButton(OpenEnded *owner, QWidget *parent) : ZTButton(owner, parent), _openEnded(owner) {}

void OpenEndedButton::onClicked() { _openEnded->sendResponse(false); }

OpenEnded::OpenEnded(const QString &name)
    : Question(IT_OPENENDED, name, IN_OPENENDED), _container(new QWidget), _edit(this)
{
    _lineLength.setValue(qint64(20));
    _numLines.setValue(qint64(1));
    _charLimit.setValue(qint64(20));
    _required.setValue(qint64(0));
    _container->setObjectName(QStringLiteral("controlFrame"));
    _container->hide();
    _box = new QVBoxLayout(_container);
    _button = new OpenEndedButton(this, _container);
    _button->setObjectName(QStringLiteral("openEndedButton"));
}

OpenEnded::~OpenEnded() { delete _container.data(); }

void OpenEnded::applyDefaults()
{
    Question::applyDefaults();
    // Set after the base class has applied its defaults, so that free response is what remains.
    setResponseMode(RM_FREE);
}

// Correct and valid response sets of value kind 1 are refused here. The attribute's name is given
// to the script before the error is reported, so the two belong in this order.
void OpenEnded::validate()
{
    Question::validate();
    Script *script = owningScript();
    const auto refuse = [this, script](ResponseValues *set, const char *attribute) {
        if (!set || set->valueKind() != 1)
            return;
        if (script)
            script->setCurrentAttributeName(QLatin1String(attribute));
        reportError(ErrInvalidSetting);
    };
    refuse(correctResponses(), "correctresponse");
    refuse(validResponses(), "validresponse");
}

qint64 OpenEnded::noteKeystroke()
{
    Input *input = Input::instance();
    const qint64 now = input ? input->elapsedMs() : 0;
    // Zero means no keystroke yet, which is why prepare resets both times; the first time is then
    // kept while the last moves with every change.
    if (_firstKeystroke == 0)
        _firstKeystroke = now;
    _lastKeystroke = now;
    return now;
}

// With strip, one trailing line break is removed, "\n" or "\r\n", because the Return that submits
// may already have been typed into the box. Earlier line breaks stay, and the box itself is not
// altered.
void OpenEnded::sendResponse(bool strip)
{
    QString text = _edit.text();
    if (strip && text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
    }
    _responseText = text;
    ZTRunLoop::postInputEvent(nullptr, new ZTEvent(IN_OPENENDED, 0, text));
}

QString OpenEnded::responseText() const { return _edit.text(); }

bool OpenEnded::isMultiLineBox() { return _multiLine || _numLines.evaluate().toInteger() > 1; }

bool OpenEnded::run(int blockNumber, int trialNumber)
{
    // Kept in a local so that entering and leaving reach the same window even if the global
    // changes during the run.
    RunWindow *window = g_runWindow;
    if (window)
        window->enterScrollableControls();
    // Every way out leaves the scroll view again.
    struct Leave {
        RunWindow *window;
        ~Leave()
        {
            if (window)
                window->leaveScrollableControls();
        }
    } leave{window};
    return Question::run(blockNumber, trialNumber);
}

bool OpenEnded::prepare()
{
    if (!Question::prepare())
        return false;
    _firstKeystroke = _lastKeystroke = 0;
    return true;
}

void OpenEnded::emptyLayouts()
{
    // Deletes the layout items only; the edit and the button survive to be added again by
    // layoutWidget.
    while (QLayoutItem *item = _box->takeAt(0))
        delete item;
}

void OpenEnded::layoutWidget()
{
    if (!_container)
        return;
    while (QLayoutItem *item = _box->takeAt(0))
        delete item;
    const ZTFont font = responseFont();
    GraphicsBase *display = GraphicsBase::existingInstance();
    int tw = 0;
    int th = 0;
    // Without a display or a measurement, a character counts as one pixel wide and one high, which
    // keeps the sums below defined.
    if (!display || !display->calcTextSize(QString::fromLatin1(kSample), font, 0, tw, th, _monitor)) {
        tw = kSampleLength;
        th = 1;
    }
    const int cw = roundHalfUp(double(tw) / kSampleLength);
    const int lh = th + 1;
    const int lines = int(_numLines.evaluate().toInteger());
    const int lineLength = int(_lineLength.evaluate().toInteger());
    const int charLimit = int(_charLimit.evaluate().toInteger());
    bool multiLine = _multiLine || lines > 1;
    _button->setup(_container, ScriptValue(), ScriptValue(), _buttonLabel, buttonFont(), 0, 0, _monitor, true);
    // Without a set width the line length decides: a sample 656 pixels wide gives 8 per character,
    // so 20 characters need 164 with the 4 extra pixels.
    int w = _pairs._width.isEmpty() ? cw * lineLength + 4 : toPixels(_pairs._width, 0);
    int h = _pairs._height.isEmpty() ? lh * lines : toPixels(_pairs._height, 1);
    if (!_pairs._width.isEmpty() || !_pairs._height.isEmpty()) {
        // For a text height of 16, a one-line box set to 10 pixels grows to 17, while one set to
        // 40 exceeds 24 and becomes multi-line. With several lines, anything under 32 becomes 34.
        if (lines <= 1) {
            if (h < th)
                h = lh;
            else if (h > 1.5 * th)
                multiLine = true;
        } else if (h < 2 * th) {
            h = 2 * lh;
        }
        // Keeps a set width from becoming unusably narrow. At 8 pixels per character and an
        // expected length of 20, a width under 40 becomes 48; for a length of 2, a width under 16
        // becomes 24.
        const int o = qMin(charLimit, lineLength);
        if (o <= 10 && w < cw * qMin(o, 3))
            w = cw * (qMin(o, 3) + 1);
        else if (w < cw * qMin(o, 5))
            w = cw * (qMin(o, 5) + 1);
    }
    // The edit control receives just the first mask, whereas isValidResponse accepts a match with
    // any of them.
    const QRegExp mask = _mask.isEmpty() ? QRegExp() : _mask.first();
    const QString initial = _defaultResponse.isEmpty() ? QString() : _defaultResponse.evaluate().toString();
    _edit.setup(_container, ScriptValue(Measure(w, UNIT_PX)), ScriptValue(Measure(h, UNIT_PX)), multiLine, font,
                mask, initial, ScriptValue(), _monitor, _keyboardType);
    // Remembered because a tall box may be multi-line without the script saying so, and
    // handleKeyEvent must then leave a plain Return to the text.
    _boxMultiLine = multiLine;
    if (!multiLine)
        _edit.setMaxLength(charLimit);
    _box->addWidget(_edit.editWidget(), 0, Qt::AlignCenter);
    _box->addWidget(_button, 0, Qt::AlignCenter);
    _button->show();
    placeWidget(_container, true);
}

void OpenEnded::showWidget()
{
    if (!_container)
        return;
    showOverRunWindow(_container);
    _edit.focusEdit();
}

void OpenEnded::hideWidget()
{
    if (!_container)
        return;
    _container->hide();
    // Detached so that the run window cannot destroy the container along with its own children.
    _container->setParent(nullptr);
}

// Events other than a ZTEvent are turned down silently; a refused answer beeps and leaves its text
// in the box for correction.
bool OpenEnded::isValidResponse(QEvent *event)
{
    const auto *z = event && event->type() == ZTEvent::kType ? dynamic_cast<const ZTEvent *>(event) : nullptr;
    if (!z)
        return false;
    const QString text = z->text();
    const bool b = Trial::isValidResponse(event);
    const Script *script = owningScript();
    // In monkey mode any text event passes, before the required, mask and range checks.
    if (script && script->isMonkeyMode())
        return true;
    const bool required = _required.evaluate().toBool();
    const QString trimmed = text.trimmed();
    bool accepted = b;
    // A blank optional answer skips the mask and range and rests on the base check alone; a blank
    // required one is refused whatever that check said.
    if (!required && trimmed.isEmpty()) {
        accepted = b;
    } else if (required && trimmed.isEmpty()) {
        accepted = false;
    } else {
        if (!_mask.isEmpty()) {
            bool matched = false;
            // A mask must match the whole text, surrounding spaces included: two digits as a mask
            // refuse "123".
            for (const QRegExp &mask : qAsConst(_mask))
                matched = matched || mask.exactMatch(text);
            accepted = accepted && matched;
        }
        // The range applies when both bounds are set, and they are inclusive. With 1 to 10, " 7 "
        // passes because the number is trimmed, while "11" and "abc" fail.
        if (accepted && !_pairs._minimum.isEmpty() && !_pairs._maximum.isEmpty()) {
            bool number = false;
            const double value = text.trimmed().toDouble(&number);
            accepted = number && value >= _pairs._minimum.evaluate().toDouble()
                && value <= _pairs._maximum.evaluate().toDouble();
        }
    }
    if (!accepted) {
        messageBeep();
        _edit.focusEdit();
        return false;
    }
    // With stop conditions the box returns to its default text after an accepted answer; the event
    // holds its own copy, so the answer is not lost.
    if (hasStopConditions())
        _edit.setText(_defaultResponse.isEmpty() ? QString() : _defaultResponse.evaluate().toString());
    return true;
}

bool OpenEnded::handleKeyEvent(QEvent *event)
{
    if (isNonRepeatKeyEvent(event)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isScriptAborted() || handleHotkey(key))
            return false;
        // All three must agree, since the setting, the line count or the last layout can each make
        // the box multi-line.
        const bool singleLine = !_multiLine && _numLines.evaluate().toInteger() <= 1 && !_boxMultiLine;
        // Submits on release, so the press still reaches the box. In a multi-line box Return needs
        // Ctrl, as alone it belongs to the text.
        if (key->type() == QEvent::KeyRelease && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (singleLine || (key->modifiers() & Qt::ControlModifier))) {
            sendResponse(true);
            key->accept();
            return true;
        }
        return false;
    }
    if (!takeSendRequest(event, WM_OPENENDED_SENDRESPONSE))
        return false;
    sendResponse(false);
    return true;
}

bool OpenEnded::getProperty(int propertyId, ScriptValue &value, int index)
{
    // An expression that was never set reads as an empty value instead of being evaluated.
    const auto read = [](ScriptExpression &e) { return e.isEmpty() ? ScriptValue() : e.evaluate(); };
    switch (propertyId) {
    case PROP_BUTTONLABEL: value = _buttonLabel; return true;
    case PROP_CHARLIMIT: value = read(_charLimit); return true;
    case PROP_DEFAULTRESPONSE: value = read(_defaultResponse); return true;
    case PROP_FIRSTCHARLATENCY: value = _firstKeystroke; return true;
    case PROP_LASTCHARLATENCY: value = _lastKeystroke; return true;
    case PROP_HEIGHTPCT:
    case PROP_HEIGHTPX: value = heightReading(propertyId, UNIT_PX); return true;
    case PROP_MAXVALUE: value = read(_pairs._maximum); return true;
    case PROP_MINVALUE: value = read(_pairs._minimum); return true;
    case PROP_MULTILINE: value = qint64(_multiLine); return true;
    case PROP_REQUIRED: value = read(_required); return true;
    default: return Question::getProperty(propertyId, value, index);
    }
}

// Values are stored here and take effect where they are next read: the label, limit and height at
// the next layout, the bounds and the required flag at the next judged answer.
bool OpenEnded::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_BUTTONLABEL: _buttonLabel = value.toString(); return true;
    case PROP_CHARLIMIT: _charLimit.setValue(value); return true;
    case PROP_DEFAULTRESPONSE: _defaultResponse.setValue(value); return true;
    case PROP_HEIGHTPCT:
        _pairs._height.setValue(value.toMeasure().toPercent(1, _monitor, UNIT_PCT));
        return true;
    case PROP_HEIGHTPX: _pairs._height.setValue(value.toMeasure().toPixels(1, _monitor, UNIT_PX)); return true;
    case PROP_MAXVALUE: _pairs._maximum.setValue(value); return true;
    case PROP_MINVALUE: _pairs._minimum.setValue(value); return true;
    case PROP_MULTILINE: _multiLine = value.toBool(); return true;
    case PROP_REQUIRED: _required.setValue(value); return true;
    default: return Question::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
