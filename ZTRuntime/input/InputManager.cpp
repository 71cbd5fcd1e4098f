/*
 * Turns Qt events, port and joystick input and the automatic responder's answers into the response
 * events that Input waits for. Events pass filterEvent, where questions come first, then mouse
 * bookkeeping, hot keys and device data. The poll and wait methods put an accepted event into the
 * caller's slot, but also return true when the script aborts, so true does not promise a filled
 * slot. A drag spans several calls and needs the trial set by beginTrial: beginDrag sets the
 * source and handleDragEvent follows it to the release. Automatic answers enter at
 * deliverMonkeyEvent and go out through the same queue, ports and device objects.
 */
#include "input/InputManager.h"

#include "flow/Defaults.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/Joystick.h"
#include "values/Measure.h"
#include "input/Mouse.h"
#include "script/Notification.h"
#include "app/PrecisionTimer.h"
#include "flow/Monkey.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "app/ZTRunLoop.h"
#include "platform/ParallelPort.h"
#include "input/SerialPort.h"
#include "platform/WinUtil.h"
#include "media/VoiceKeyEngine.h"
#include "graphics/Graphics.h"
#include "app/RunWindow.h"
#include "app/ZTRunWidget.h"
#include "input/SyntheticEvents.h"
#include "questions/survey/SurveyPage.h"

#include <QDebug>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace zentrel {

namespace {

// The manager constructed last; not owned.
InputManager *s_inputManager = nullptr;


// Modifier flags of key commands.
constexpr int kAlt = 1;
// Each flag has its own bit, so they add up: Ctrl with Shift is 2 + 4 = 6. Commands are compared
// for equality with the result of modifierFlags, which must therefore use the same bits.
constexpr int kCtrl = 2;
constexpr int kShift = 4;
constexpr int kWin = 8;

struct ModifierWord {
    int flag;
    const char *word;
};

// The table's order is the order of the printed text: flags 6 give "Ctrl+Shift+".
const ModifierWord kModifierWords[] = {{kAlt, "Alt+"}, {kCtrl, "Ctrl+"}, {kShift, "Shift+"}, {kWin, "Win+"}};

// The letters of the built-in hot keys that a quit or skip command may not take with Ctrl alone.
const char kReservedCtrlLetters[] = "bcdq";

// Pairs the getter of a command with the message for its collision; %1 takes the text of
// keyCommandText.
struct CommandCheck {
    const HotKey *(*command)(const Defaults *);
    const char *message;
};

Script *currentScript() { return Script::current(); }

// Null without a script, and also when the script's element is not a Monkey.
Monkey *currentMonkey()
{
    Script *script = currentScript();
    return script ? dynamic_cast<Monkey *>(script->monkeyElement()) : nullptr;
}

// A cancelled cue's response is not the one the responder waits for now.
bool isLiveResponse(const MonkeyEvent *event)
{
    // Without a responder there is no cue to compare with, so the event counts as live.
    const Monkey *monkey = currentMonkey();
    return !monkey || monkey->isLiveCue(event->cue());
}

Defaults *scriptDefaults()
{
    Script *script = currentScript();
    return script ? script->defaultsElement() : nullptr;
}

// Both getters take null defaults, so callers can pass the result of scriptDefaults unchecked.
const HotKey *quitCommandOf(const Defaults *defaults) { return defaults ? defaults->quitCommand() : nullptr; }
const HotKey *skipCommandOf(const Defaults *defaults) { return defaults ? defaults->skipCommand() : nullptr; }

const CommandCheck kCommandChecks[] = {
    {quitCommandOf, "Can't register quitcommand that matches built-in hotkey %1!"},
    {skipCommandOf, "Can't register skipCommand that matches built-in hotkey %1!"},
};

bool reservedLetter(QChar c)
{
    // toLatin1 gives 0 for a character outside Latin-1, and strchr finds the closing zero of the
    // string when asked for 0. Without the test for 0 every such character would count as
    // reserved.
    const char l = c.toLower().toLatin1();
    return l != 0 && std::strchr(kReservedCtrlLetters, l) != nullptr;
}

bool collidesWithHotkey(const HotKey &command)
{
    // The comparison is for equality, not for the Ctrl bit: Ctrl+Shift (6) never collides here,
    // Ctrl alone (2) may.
    if (command.modifiers != kCtrl)
        return false;
    // A character decides alone; the scan code is looked at only when there is none.
    if (command.keyCharacter != 0)
        return reservedLetter(QChar(ushort(command.keyCharacter)));
    if (command.scanCode != 0) {
        // The scan code goes through Qt's key code to the portable key name, so that it can be
        // held against the same letters as a character. A key without a name does not collide.
        const QString text = QKeySequence(mapKeyCode(command.scanCode)).toString(QKeySequence::PortableText).toLower();
        return !text.isEmpty() && reservedLetter(text.at(0));
    }
    return false;
}

bool matchesCommand(const HotKey *command, const QKeyEvent *event)
{
    // The modifiers must match exactly: a command for Ctrl does not fire while Shift is held too.
    // A command whose scan code is 0 never matches.
    return command && command->scanCode != 0 && command->modifiers == modifierFlags(event->modifiers())
        && command->scanCode == keyEventToScanCode(event);
}

// The key code of an on-screen button that answers for any key.
constexpr quint16 kAnyKeyCode = 255;

// The mouse button of a message index for the on-screen buttons; -1 for the messages that have
// no button (move, wheel, dragdrop).
int mouseKeyButtonOf(int index)
{
    struct Range {
        int first, last, button;
    };
    // The ranges leave gaps, and an index in a gap has no button: 12 lies in 11 to 13 and gives
    // button 3, while 7 lies in none and gives -1.
    static const Range kRanges[] = {{0, 2, 0}, {3, 5, 2}, {8, 10, 1}, {11, 13, 3}, {14, 16, 4}, {17, 19, 5}};
    for (const Range &range : kRanges) {
        if (index >= range.first && index <= range.last)
            return range.button;
    }
    return -1;
}

bool hasButtonLabel(const QList<ZTKeyButton> &buttons, const QString &label)
{
    return std::any_of(buttons.begin(), buttons.end(), [&](const ZTKeyButton &b) { return b._label == label; });
}

bool isKeyType(QEvent::Type type) { return type == QEvent::KeyPress || type == QEvent::KeyRelease; }

// What a timed or blocking mouse wait takes: the class is checked before every cast.
bool acceptsMouseEvent(const QEvent *event, int kind, bool timed)
{
    switch (event->type()) {
    case QEvent::Wheel:
        return dynamic_cast<const QWheelEvent *>(event) != nullptr;
    case QEvent::MouseButtonPress:
        return dynamic_cast<const QMouseEvent *>(event) != nullptr;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Releases and double clicks answer for two kinds only; for the others the press alone is
        // the click.
        return (kind == IN_MOUSE || kind == IN_MOUSEKEY) && dynamic_cast<const QMouseEvent *>(event);
    case QEvent::MouseTrackingChange:
        // Qt sends tracking changes as plain events: only a real mouse event of this type counts.
        return kind == IN_MOUSE && dynamic_cast<const QMouseEvent *>(event);
    case QEvent::MouseMove: {
        if (!dynamic_cast<const QMouseEvent *>(event))
            return false;
        // A blocking wait takes a move for every kind. A timed wait takes it for the two kinds
        // named here, and for the rest only while the trial has a drawing stimulus.
        if (!timed || kind == IN_MOUSE || kind == IN_MOUSEOVER)
            return true;
        Input *input = Input::instance();
        Trial *trial = input ? input->trial() : nullptr;
        return trial && trial->hasDrawingStimulus();
    }
    default:
        return false;
    }
}

// The run widget of a monitor: its run window's, else the one the display draws into.
ZTRunWidget *drawnRunWidgetOf(int monitor)
{
    // The run window's widget goes first; the display's record is the fallback for a monitor that
    // has no run window or whose window has no widget.
    if (RunWindow *window = RunWindow::forMonitor(monitor)) {
        if (ZTRunWidget *widget = window->openGLWidget())
            return widget;
    }
    auto *graphics = dynamic_cast<Graphics *>(GraphicsBase::instance());
    const Graphics::MonitorInfo *record = graphics ? graphics->monitorRecord(monitor) : nullptr;
    return record ? qobject_cast<ZTRunWidget *>(record->_openGLTarget.data()) : nullptr;
}

void clearDragImages()
{
    // Run windows and the display's monitors are both walked, since a monitor may be drawn through
    // a widget that belongs to no run window. A widget reached by both paths is cleared twice.
    for (RunWindow *window : RunWindow::runWindows()) {
        if (ZTRunWidget *widget = window->openGLWidget())
            widget->clearDragImage();
    }
    auto *graphics = dynamic_cast<Graphics *>(GraphicsBase::instance());
    for (int monitor = 0; graphics && monitor < graphics->monitorCount(); ++monitor) {
        if (ZTRunWidget *widget = drawnRunWidgetOf(monitor))
            widget->clearDragImage();
    }
}

} // namespace

InputManager::InputManager() { s_inputManager = this; }

InputManager::~InputManager()
{
    // When a newer manager has taken over the pointer, the end of the older one must not clear it.
    if (s_inputManager == this)
        s_inputManager = nullptr;
}

InputManager *InputManager::instance() { return s_inputManager; }

// ---- Filter and hot keys ----

bool InputManager::filterEvent(QEvent *event)
{
    // True means that the event is used up here; false leaves it to go on, for instance to the
    // queue that the waits read.
    if (!event)
        return false;
    const QEvent::Type type = event->type();
    Script *script = currentScript();
    // Questions take their keys and the send-response requests of buttons and the responder.
    if (script && ((isKeyType(type) && dynamic_cast<QKeyEvent *>(event)) || type == ZTEvent::kType)) {
        // The trial is asked before the hot keys, so a key that a question takes never reaches
        // handleHotkey.
        auto *trial = dynamic_cast<Trial *>(script->currentTrial());
        if (trial && trial->handleKeyEvent(event))
            return true;
    }
    if (isMouseEvent(event)) {
        if (Input *input = Input::instance()) {
            // A wheel event is no QMouseEvent, so it is passed over here. Mouse events are noted
            // by Input but not used up, since the waits still need them from the queue.
            if (dynamic_cast<QMouseEvent *>(event))
                input->onMouseEvent(event);
        }
        return false;
    }
    // Auto-repeated keys never reach the hot keys, so holding a command down triggers it once. The
    // static cast relies on the class check in isNonRepeatKeyEvent.
    if (isNonRepeatKeyEvent(event))
        return handleHotkey(static_cast<QKeyEvent *>(event));
    if (type == ZTEvent::kType) {
        auto *ztEvent = dynamic_cast<ZTEvent *>(event);
        // A gaze sample goes to Input and, when there is a tracker, to its recording. The event is
        // not used up, so a wait on the eye tracker can still take it.
        if (ztEvent && ztEvent->subType() == WM_EYEDATA) {
            if (Input *input = Input::instance())
                input->onEyeSample(ztEvent);
            Script *script = currentScript();
            EyeTrackerEngine *tracker = script ? script->eyeTrackerElement() : nullptr;
            if (tracker && ztEvent->gazeSample())
                tracker->recordSample(*ztEvent->gazeSample());
        }
        if (ztEvent && ztEvent->subType() == WM_WIM_DATA) {
            event->accept();
            return VoiceKeyEngine::handleVoiceInputEvent(ztEvent);
        }
    }
    return false;
}

bool handleHotkey(QKeyEvent *event)
{
    // Only presses act; the release of a hot key returns false and goes on.
    if (!event || event->type() != QEvent::KeyPress || !currentScript() || !Input::instance())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The built-in keys are tried before the script's own commands. A Ctrl combination that
    // matches no case falls through to those.
    if (modifiers & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B:
            // The key is used up even when there is no run window to act on.
            if (g_runWindow)
                g_runWindow->abortBlock();
            return true;
        case Qt::Key_D:
            // The key press stays free to answer the trial.
            if (g_runWindow)
                g_runWindow->showDebugWindow();
            return false;
        case Qt::Key_Q:
            // With Alt held as well, the key is swallowed and nothing is ended.
            if (!g_runWindow || (modifiers & Qt::AltModifier))
                return true;
            // Shift widens the abort from the running script to the whole batch.
            if (modifiers & Qt::ShiftModifier)
                g_runWindow->abortBatch();
            else
                g_runWindow->abortScript();
            return true;
        default:
            break;
        }
    }
    Script *script = currentScript();
    const Defaults *defaults = scriptDefaults();
    // Quit is tested before skip, so it wins when both commands are the same key. Each raises its
    // own abort flag and then makes the abort text the response of the running trial.
    if (matchesCommand(quitCommandOf(defaults), event)) {
        script->setAbortAll(true);
        Input::instance()->setAbortResponse();
        return true;
    }
    if (matchesCommand(skipCommandOf(defaults), event)) {
        script->setAbortBatch(true);
        Input::instance()->setAbortResponse();
        return true;
    }
    return false;
}

bool isNonRepeatKeyEvent(const QEvent *event)
{
    if (!event || !isKeyType(event->type()))
        return false;
    // An event can carry a key type without being a QKeyEvent, so the type alone does not allow
    // the cast.
    const auto *key = dynamic_cast<const QKeyEvent *>(event);
    return key && !key->isAutoRepeat();
}

bool isMouseEvent(const QEvent *event)
{
    if (!event)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

bool isScriptAborted()
{
    Script *script = currentScript();
    // A missing script counts as aborted, which makes the waits end instead of running on with no
    // script to serve.
    return !script || script->isAbortRequested();
}

namespace {

// Takes queued events of the mode for up to ms until accept moves one into the slot; true also
// when the script aborts meanwhile.
template <typename Accept>
bool pollQueue(std::unique_ptr<QEvent> &slot, double ms, int mode, Accept accept)
{
    std::unique_ptr<QEvent> taken;
    // The timer covers the whole call, so refused events use up the time: after 4 of 10 ms the
    // next wait gets 6. With an infinite ms the remainder stays infinite, and only an accepted
    // event or an abort ends the loop.
    const PrecisionTimer timer(true);
    // The condition is tested at the end so that a wait of 0 ms still makes one try at the queue.
    do {
        if (g_runLoop->waitForEvent(taken, ms - timer.elapsedMsecs(), mode)) {
            if (accept(taken, slot))
                return true;
            // A refused event is deleted, not put back; no later wait will see it.
            taken.reset();
        }
        // The slot is left untouched here, so the caller must check it before use.
        if (isScriptAborted())
            return true;
    } while (timer.elapsedMsecs() < ms);
    return false;
}

// The mouse events of the responder's drag go to the queue one by one; those not posted end here.
void deleteDragEvents(const DragDropMonkeyEvent &drag)
{
    // The drag event holds its three mouse events as plain pointers and does not delete them
    // itself. Call this only for events that were not posted, since the queue owns the others.
    delete drag.press();
    delete drag.move();
    delete drag.release();
}

// The responder's drop onto a drop target of the trial, with a drag source drawn now: when the
// answer was chosen the trial's frames were not staged yet, and a source may have moved since.
// Null where there is nothing to drag: the chosen press and release land on the target.
std::unique_ptr<DragDropMonkeyEvent> dragMadeNow(const DragDropMonkeyEvent &chosen, const Trial *trial)
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    VisualStimulus *target = chosen.target();
    // A target that is no drop target of this trial gives null, and the caller then keeps the
    // events chosen earlier.
    if (!display || !trial || !trial->isDropTarget(target))
        return nullptr;
    VisualStimulus *source = display->randomDropTarget(target);
    return source ? std::make_unique<DragDropMonkeyEvent>(source, target) : nullptr;
}

// Polls until the poll answers or a stop condition of the response ends the wait.
template <typename Poll>
bool pollUntilStopped(Poll poll)
{
    for (;;) {
        // The poll comes before the stop conditions, so input that is already there is still taken
        // when the time limit has just passed.
        if (poll())
            return true;
        if (Input *input = Input::instance(); input && input->checkStopConditions())
            return true;
    }
}

} // namespace

bool isHotkeyOrEnded(QKeyEvent *event)
{
    // An ended script answers true as well, so a caller cannot tell from the result alone that a
    // hot key was pressed.
    if (!currentScript() || isScriptAborted())
        return true;
    return isNonRepeatKeyEvent(event) && handleHotkey(event);
}

// Qt updates this state as it handles events, so it lags behind the hardware until pending events
// are processed.
bool isAnyMouseButtonDown() { return QGuiApplication::mouseButtons() != Qt::NoButton; }

// The character is quoted and the scan code is not: Ctrl with q gives Ctrl+'q', Alt with scan code
// 30 gives Alt+30. A command with neither ends in a question mark.
QString keyCommandText(const HotKey &command)
{
    QString modifiers;
    for (const ModifierWord &word : kModifierWords) {
        if (command.modifiers & word.flag)
            modifiers += QLatin1String(word.word);
    }
    if (command.keyCharacter != 0)
        return QStringLiteral("%1'%2'").arg(modifiers, QString(QChar(ushort(command.keyCharacter))));
    if (command.scanCode != 0)
        return QStringLiteral("%1%2").arg(modifiers).arg(command.scanCode);
    return QStringLiteral("%1?").arg(modifiers);
}

bool InputManager::validateAbortCommands()
{
    const Defaults *defaults = scriptDefaults();
    // The first collision is reported and ends the check, so a bad skip command stays unmentioned
    // while the quit command collides.
    for (const CommandCheck &check : kCommandChecks) {
        const HotKey *command = check.command(defaults);
        if (command && collidesWithHotkey(*command)) {
            postErrorText(QString::fromLatin1(check.message).arg(keyCommandText(*command)));
            return false;
        }
    }
    return true;
}

// ---- Pumping and waits ----

bool InputManager::pumpEvents(double ms)
{
    // True means an abort, not that an event came. A missing run window or run loop gives false.
    if (isScriptAborted())
        return true;
    if (!g_runWindow || !g_runLoop)
        return false;
    std::unique_ptr<QEvent> taken;
    // Keys taken here are dropped: the callers read a port or joystick and use this to let events
    // through and notice an abort.
    while (g_runLoop->waitForEvent(taken, ms, IN_KEYBOARD)) {
        taken.reset();
        if (isScriptAborted())
            return true;
    }
    return isScriptAborted();
}

bool InputManager::pollPortByte(std::unique_ptr<QEvent> &slot, int kind, SerialPort *port)
{
    if (isScriptAborted())
        return true;
    // Events are handled before the port is read, so an abort requested by one of them wins over a
    // waiting byte.
    ZTRunLoop::processEventsOnce();
    if (pumpEvents(0))
        return true;
    quint8 byte = 0;
    if (!port || !port->readByte(byte))
        return false;
    // The byte is widened without a sign, so 200 stays 200 in the event.
    slot.reset(new ZTEvent(InputDeviceKind(kind), quint64(byte), qint64(0)));
    return true;
}

bool InputManager::waitForPortByte(std::unique_ptr<QEvent> &slot, int kind, SerialPort *port)
{
    // The single try is repeated so that an abort, the time limit and the other stop conditions
    // are tested between reads.
    return pollUntilStopped([&] { return pollPortByte(slot, kind, port); });
}

bool InputManager::pollParallelPort(std::unique_ptr<QEvent> &slot, int kind, int port, int mask)
{
    if (isScriptAborted())
        return true;
    ZTRunLoop::processEventsOnce();
    if (pumpEvents(0))
        return true;
    ParallelPort *parallel = ParallelPort::instance();
    int value = 0;
    if (!parallel)
        return false;
    // One kind reads the status lines and the other the data lines; the mask is cut to 8 bits for
    // both.
    const bool read = kind == IN_LPT ? parallel->readStatus(port, value, quint8(mask))
                                     : parallel->readData(port, value, quint8(mask));
    if (!read)
        return false;
    // The value is cut to 8 bits before it is widened. Widened directly, a negative int would
    // become a huge number: -1 gives 255 this way.
    slot.reset(new ZTEvent(InputDeviceKind(kind), quint64(quint8(value)), qint64(0)));
    return true;
}

bool InputManager::pollJoystick(std::unique_ptr<QEvent> &slot, double ms)
{
    Script *script = currentScript();
    auto *joystick = script ? dynamic_cast<Joystick *>(script->joystickObject()) : nullptr;
    // Codes that came while nothing was polling are taken before the pump waits.
    int code = joystick ? joystick->nextResponseCode() : -1;
    // Code 0 is a valid answer, so "none" is tested as less than 0.
    if (code < 0) {
        ZTRunLoop::processEventsOnce();
        if (pumpEvents(ms))
            return true;
        // The second look picks up a code that arrived while the pump was waiting.
        code = joystick ? joystick->nextResponseCode() : -1;
    }
    if (code < 0)
        return false;
    slot.reset(new ZTEvent(IN_JOYSTICK, quint64(code), qint64(0)));
    return true;
}

bool InputManager::waitForParallelPort(std::unique_ptr<QEvent> &slot, int kind, int port, int mask)
{
    return pollUntilStopped([&] { return pollParallelPort(slot, kind, port, mask); });
}

bool InputManager::pollKeyEvent(std::unique_ptr<QEvent> &slot, double ms)
{
    // Without a run loop no event can ever come, so the wait is ended with true and an empty slot.
    if (isScriptAborted() || !g_runLoop)
        return true;
    return pollQueue(slot, ms, IN_KEYBOARD, [](std::unique_ptr<QEvent> &taken, std::unique_ptr<QEvent> &into) {
        if (!isNonRepeatKeyEvent(taken.get()))
            return false;
        into = std::move(taken);
        return true;
    });
}

bool InputManager::waitForKeyEvent(std::unique_ptr<QEvent> &slot)
{
    // The blocking wait is a row of short timed ones; the stop conditions are tested after each
    // step.
    return pollUntilStopped([&] { return pollKeyEvent(slot, kBlockingStepMs); });
}

bool InputManager::pollMouseEvent(std::unique_ptr<QEvent> &slot, int kind, double ms)
{
    if (isScriptAborted() || !g_runLoop)
        return true;
    return pollQueue(slot, ms, kind, [this, kind](std::unique_ptr<QEvent> &taken, std::unique_ptr<QEvent> &into) {
        // The other kinds take the event as it is; drag and drop below needs a state that lasts
        // over several events.
        if (kind != IN_DRAGDROP) {
            if (!acceptsMouseEvent(taken.get(), kind, true))
                return false;
            into = std::move(taken);
            return true;
        }
        // A finished drop event that is already in the queue is the answer itself and needs no
        // drag.
        if (const auto *ztEvent = dynamic_cast<const ZTEvent *>(taken.get());
            ztEvent && ztEvent->subType() == WM_DRAGDROP) {
            into = std::move(taken);
            return true;
        }
        auto *mouse = dynamic_cast<QMouseEvent *>(taken.get());
        if (!mouse)
            return false;
        if (isDragging()) {
            // Moves only update the picture and return false, so the loop goes on. On a drop,
            // handleDragEvent puts an event of its own into the slot; after a release off any
            // target it returns true and leaves the slot empty.
            if (!handleDragEvent(mouse, into))
                return false;
            if (Input *input = Input::instance())
                input->onMouseEvent(mouse);
            return true;
        }
        // With no drag under way, a press is the one event that counts, since it can start one.
        if (mouse->type() != QEvent::MouseButtonPress)
            return false;
        if (Input *input = Input::instance())
            input->onMouseEvent(mouse);
        into = std::move(taken);
        return true;
    });
}

bool InputManager::waitForMouseEvent(std::unique_ptr<QEvent> &slot, int kind)
{
    if (!g_runLoop)
        return true;
    for (;;) {
        if (isScriptAborted())
            return true;
        std::unique_ptr<QEvent> taken;
        if (g_runLoop->waitForEvent(taken, kBlockingStepMs, kind)) {
            // The last argument marks the wait as untimed, so a mouse move is taken whatever the
            // kind. That is why this does not simply repeat pollMouseEvent.
            if (acceptsMouseEvent(taken.get(), kind, false)) {
                slot = std::move(taken);
                return true;
            }
        }
        if (Input *input = Input::instance(); input && input->checkStopConditions())
            return true;
    }
}

bool InputManager::pollSubType(std::unique_ptr<QEvent> &slot, int subType, double ms, int mode)
{
    if (isScriptAborted() || !g_runLoop)
        return true;
    // IN_NONE stands for the queue of the running trial's own device.
    if (mode == IN_NONE) {
        Input *input = Input::instance();
        mode = input ? input->device()._device : IN_NONE;
    }
    return pollQueue(slot, ms, mode, [mode, subType](std::unique_ptr<QEvent> &taken, std::unique_ptr<QEvent> &into) {
        const auto *ztEvent = dynamic_cast<const ZTEvent *>(taken.get());
        // In the eye tracker's mode any ZTEvent is taken and subType is ignored; in the other
        // modes it must match.
        if (!ztEvent || (mode != IN_EYETRACKER && int(ztEvent->subType()) != subType))
            return false;
        into = std::move(taken);
        return true;
    });
}

void InputManager::discardPendingInput(const InputDeviceRef &device)
{
    if (isScriptAborted())
        return;
    // Serial input is read until the port has no byte left. Events are handled between the reads,
    // so an abort can end the loop even when the device sends without pause.
    if ((device._device == IN_COM || device._device == IN_XID) && device._port) {
        quint8 byte = 0;
        for (;;) {
            ZTRunLoop::processEventsOnce();
            if (isScriptAborted() || !device._port->readByte(byte))
                break;
        }
    }
    // The queue is cleared for every kind of device, also after the serial loop, which may have
    // queued new events while it ran.
    if (g_runLoop)
        g_runLoop->clearQueue();
}

// ---- Drag and drop ----

bool InputManager::beginDrag(VisualStimulus *stimulus, QMouseEvent *event)
{
    // The trial is required here because handleDragEvent uses it without a check.
    if (!stimulus || !event || !_currentTrial)
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    QPoint local;
    const int monitor = display ? display->monitorAtGlobalPoint(event->globalPos(), local) : -1;
    if (monitor < 0)
        return false;
    // The drag shows what is staged of the stimulus: without a surface there is nothing to drag.
    auto *graphics = dynamic_cast<Graphics *>(display);
    const ZTSprite sprite = graphics ? graphics->findSprite(stimulus, monitor) : ZTSprite();
    if (!sprite.surface())
        return false;
    // Qt keeps override cursors on a stack, so this one needs exactly one restore, which
    // handleDragEvent does at the release.
    QApplication::setOverrideCursor(Qt::ClosedHandCursor);
    if (ZTRunWidget *widget = drawnRunWidgetOf(monitor))
        widget->setDragImage(sprite, QPointF(local));
    // The source is set last, so a start that fails at one of the checks above leaves no drag
    // behind.
    _dragSource = stimulus;
    return true;
}

bool InputManager::handleDragEvent(QMouseEvent *event, std::unique_ptr<QEvent> &slot)
{
    // False means that the drag goes on or the event was not for it. True means it is over, with
    // the slot filled only for a drop on a target.
    if (!event || !isDragging())
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    QPoint local;
    const int monitor = display ? display->monitorAtGlobalPoint(event->globalPos(), local) : -1;
    Stimulus *target = nullptr;
    bool allowed = false;
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) && monitor >= 0
        && RunWindow::forMonitor(monitor)) {
        target = _currentTrial->stimulusAt(local, monitor);
        // A target that already holds the source's centre is refused, so letting go where the drag
        // began is not a drop.
        allowed = target && !_dragSource->isCenterInside(dynamic_cast<VisualStimulus *>(target));
    }
    if (event->type() == QEvent::MouseMove) {
        // This replaces the cursor on top of the stack. Setting a new one at each move would pile
        // up cursors that a single restore could not remove.
        QApplication::changeOverrideCursor(allowed ? Qt::DragCopyCursor : Qt::ClosedHandCursor);
        if (ZTRunWidget *widget = monitor >= 0 ? drawnRunWidgetOf(monitor) : nullptr)
            widget->moveDragImage(QPointF(local), allowed);
        return false;
    }
    // Releasing another button leaves the drag running.
    if (event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton)
        return false;
    QApplication::restoreOverrideCursor();
    clearDragImages();
    // The trial is told of the failed drop by a null target. The source has not been moved, so it
    // stays at its old place.
    if (!allowed) {
        _currentTrial->setLastDropStimuli(_dragSource, nullptr);
        _dragSource = nullptr;
        return true;
    }
    auto *visualTarget = dynamic_cast<VisualStimulus *>(target);
    Measure x, y;
    visualTarget->dropPosition(local, x, y);
    _dragSource->moveTo(x, y, monitor);
    if (!_dragSource->resetLayout())
        return false;
    _dragSource->updateLayout();
    // The source has a new position, so what was staged of it before no longer fits.
    _dragSource->setRestagePending(true);
    _currentTrial->setLastDropStimuli(_dragSource, target);
    // The event carries the target's address as its first value and the monitor as its second. The
    // target is not owned by it.
    auto *drop = new ZTEvent(WM_DRAGDROP, local, quint64(quintptr(target)), qint64(monitor));
    // The stamp of the release is carried over, so the latency counts from the moment of the drop
    // and not from the making of this event. The cast keeps it on the 32-bit event clock.
    drop->setTimestamp(quint32(event->timestamp()));
    slot.reset(drop);
    _dragSource = nullptr;
    return true;
}

// ---- On-screen response buttons ----

bool InputManager::setupResponseButtons(int kind, ValidResponseValues *valid, CorrectResponseValues *correct)
{
    QList<ZTKeyButton> buttons;
    bool shown = true;
    bool focus = false;
    const bool anyNotEmpty = (valid && !valid->isEmpty()) || (correct && !correct->isEmpty());
    // The sets' own flags: the valid set's answers include its linked correct set's.
    const bool ownAny = (valid && valid->ResponseValues::acceptsAnyResponse())
        || (correct && correct->ResponseValues::acceptsAnyResponse());
    switch (kind) {
    case IN_KEYBOARD: {
        // The buttons cover both sets: the valid keys first, then those correct keys that are not
        // among them.
        QList<ResponseKey> keys = valid ? valid->keyList() : QList<ResponseKey>();
        if (correct) {
            for (const ResponseKey &key : correct->keyList()) {
                if (!keys.contains(key))
                    keys << key;
            }
        }
        // When no key is named but any answer counts, a single button stands for all keys.
        if (keys.isEmpty() && ownAny)
            keys << ResponseKey{kAnyKeyCode, false};
        for (const ResponseKey &key : qAsConst(keys)) {
            const ZTKeyButton button = makeKeyButton(IN_KEYBOARD, key.code, QString(), key.isCharacter);
            // Different keys can have the same label, for example a key given by code and by
            // character; one button is enough for them.
            if (!hasButtonLabel(buttons, button._label))
                buttons << button;
        }
        // The inventory's answer, which the display also keeps: asked here so a test can force it.
        shown = !hasHardwareKeyboard();
        const bool ownNone = (valid && valid->acceptsNoResponse()) || (correct && correct->acceptsNoResponse());
        // Sets that hold nothing but "no response" yield no buttons and accept none, so they do
        // not ask for the focus.
        focus = anyNotEmpty && (!buttons.isEmpty() || !ownNone);
        break;
    }
    case IN_MOUSEKEY: {
        QList<int> indexes = valid ? valid->mouseEventList() : QList<int>();
        if (correct)
            indexes << correct->mouseEventList();
        // Several messages share one button, and the first index seen supplies it. Sorting makes
        // that the lowest: 5 and 3 both mean button 2, and 3 is used whatever their order in the
        // sets.
        std::sort(indexes.begin(), indexes.end());
        QList<int> added;
        for (int index : qAsConst(indexes)) {
            const int button = mouseKeyButtonOf(index);
            if (button < 0 || added.contains(button))
                continue;
            added << button;
            buttons << makeKeyButton(IN_MOUSEKEY, index, QString(), false);
        }
        if (buttons.isEmpty() && ownAny)
            buttons << ZTKeyButton(scanCodeToKeyName(kAnyKeyCode), WM_ZT_MOUSEKEY, 0, 0);
        focus = anyNotEmpty && !buttons.isEmpty();
        break;
    }
    default:
        break;
    }
    // With a hardware keyboard an empty list is passed on, which also replaces the buttons of an
    // earlier trial. The focus wish is kept even then.
    return setResponseButtons(shown ? buttons : QList<ZTKeyButton>(), focus);
}

bool InputManager::setResponseButtons(const QList<ZTKeyButton> &buttons, bool focus)
{
    // The buttons are stored even when there is no run window to show them.
    _buttons = buttons;
    _buttonsFocus = focus;
    if (g_runWindow)
        g_runWindow->setResponseButtons(buttons, focus);
    return true;
}

// ---- Trials ----

void InputManager::dropDrag()
{
    // Without a trial nothing is cleared, so this must run while the old trial is still set.
    if (!_currentTrial)
        return;
    _dragSource = nullptr;
    clearDragImages();
}

bool InputManager::beginTrial(Trial *trial)
{
    // The drag belongs to the previous trial and is dropped before the pointer changes.
    dropDrag();
    _currentTrial = trial;
    return true;
}

bool InputManager::endTrial()
{
    // The order matters: once the trial is null, dropDrag returns at once and the drag source
    // would be left pointing into the ended trial.
    dropDrag();
    _currentTrial = nullptr;
    return true;
}

bool InputManager::syncMousePosition()
{
    GraphicsBase *display = GraphicsBase::instance();
    Script *script = currentScript();
    auto *mouse = script ? dynamic_cast<Mouse *>(script->mouseObject()) : nullptr;
    if (!display || !mouse)
        return true;
    QPoint local;
    const int monitor = display->monitorAtGlobalPoint(QCursor::pos(), local);
    // A cursor outside every monitor is stored as (-1, -1) on monitor -1.
    mouse->setPosition(monitor >= 0 ? display->windowPointToCanvas(local, monitor) : QPoint(-1, -1), monitor);
    return true;
}

void moveCursor(const QPoint &point, int monitor)
{
    const RunWindow *window = RunWindow::forMonitor(monitor);
    QScreen *screen = window ? window->screen() : nullptr;
    // With a screen the cursor is moved on that one; without it Qt applies the point to the
    // primary screen.
    if (screen)
        QCursor::setPos(screen, point);
    else
        QCursor::setPos(point);
}

// ---- The automatic responder ----

bool InputManager::deliverMonkeyEvent(MonkeyEvent *event)
{
    if (!event || !event->event())
        return false;
    // What is not posted on ends here: the monkey event carries its payload without owning it.
    std::unique_ptr<QEvent> payload(event->event());
    Monkey *monkey = currentMonkey();
    const bool live = isLiveResponse(event);
    // Liveness is read before the delivery is noted, so the note cannot change the answer. A live
    // response is noted even when the target check below drops it.
    if (monkey && live)
        monkey->noteResponseDelivered();
    // A response meant for a trial whose collection has ended must not answer the next one.
    if (!live || (event->target() && (!g_input || g_input->trial() != event->target()))) {
        // A dropped drag still holds three undelivered mouse events, which the payload's own
        // deletion would leave behind.
        if (auto *drag = dynamic_cast<DragDropMonkeyEvent *>(payload.get()))
            deleteDragEvents(*drag);
        return false;
    }
    const ZTEvent *carried = dynamic_cast<const ZTEvent *>(payload.get());
    switch (event->inputKind()) {
    case IN_COM:
    case IN_XID: {
        auto *trial = dynamic_cast<Trial *>(event->target());
        SerialPort *port = trial ? trial->inputDevice()._port : nullptr;
        // The byte is left with the port as pending and does not go through the event queue, since
        // serial answers are read from the port.
        if (port && carried && !port->setPendingByte(quint8(carried->wParam())))
            qDebug().noquote() << "automatic response not kept: the port is not open";
        return true;
    }
    case IN_DRAGDROP: {
        auto *chosen = dynamic_cast<DragDropMonkeyEvent *>(payload.get());
        if (!chosen)
            return false;
        const std::unique_ptr<DragDropMonkeyEvent> made = dragMadeNow(*chosen, dynamic_cast<Trial *>(event->target()));
        // A newly made drag takes the place of the chosen one, whose events will never be posted
        // and are deleted here.
        if (made)
            deleteDragEvents(*chosen);
        const DragDropMonkeyEvent *drag = made ? made.get() : chosen;
        // Each post hands its mouse event to the queue; the drag event itself keeps none.
        if (!ZTRunLoop::postInputEvent(g_runLoop, drag->press()))
            return false;
        // The order press, move, release is that of a real drag. Without a source there is nothing
        // to pull, and the move is left out.
        if (drag->source() && !ZTRunLoop::postInputEvent(g_runLoop, drag->move()))
            return false;
        return ZTRunLoop::postInputEvent(g_runLoop, drag->release());
    }
    case IN_JOYSTICK: {
        Script *script = currentScript();
        auto *joystick = script ? dynamic_cast<Joystick *>(script->joystickObject()) : nullptr;
        // The value is unsigned, so one upper bound is enough. A code above 27 is dropped, yet the
        // event counts as dealt with.
        if (joystick && carried && carried->wParam() <= 27)
            joystick->postResponse(int(carried->wParam()));
        return true;
    }
    case IN_LPT:
    case IN_LPTDATA:
        if (ParallelPort *port = ParallelPort::instance(); port && carried)
            port->setPendingValue(quint8(carried->wParam()));
        return true;
    case IN_EYETRACKER: {
        Script *script = currentScript();
        EyeTrackerEngine *tracker = script ? script->eyeTrackerElement() : nullptr;
        const GazeSample *sample = carried ? carried->gazeSample() : nullptr;
        // False when there is no tracker or no sample; otherwise the tracker's own answer is
        // passed on.
        return tracker && sample && tracker->postEvent(*sample);
    }
    default:
        // Ownership goes to the queue with the release, so the payload is not deleted twice.
        return ZTRunLoop::postInputEvent(g_runLoop, payload.release());
    }
}

bool InputManager::deliverSurveyMonkeyEvent(MonkeyEvent *event)
{
    // The page's items take their automatic answers before the page's own response arrives.
    auto *page = dynamic_cast<survey::SurveyPage *>(event ? event->target() : nullptr);
    // A cancelled cue must not fill in the items of the page, so its liveness is tested here as
    // well as in deliverMonkeyEvent.
    if (page && isLiveResponse(event))
        page->generateMonkeyResponses();
    return deliverMonkeyEvent(event);
}

} // namespace zentrel
