// The process-wide input device manager: sees every input event of a run first, owns the
// built-in hot keys and the script's quit and skip commands, waits for the next event of a
// device, carries the drag and drop and the on-screen response buttons, and delivers the
// automatic responder's responses.
#pragma once

#include "script/ScriptSupport.h"

#include <QList>
#include <QPoint>

#include <memory>

class QEvent;
class QKeyEvent;
class QMouseEvent;

namespace zentrel {

// The poll step, in ms, of the blocking input waits.
constexpr double kBlockingStepMs = 0.1;

class CorrectResponseValues;
class MonkeyEvent;
class SerialPort;
class Trial;
class ValidResponseValues;
class VisualStimulus;
struct HotKey;

class InputManager
{
public:
    // The constructor makes the object the process-wide instance; the destructor clears it.
    InputManager();
    virtual ~InputManager();

    InputManager(const InputManager &) = delete;
    InputManager &operator=(const InputManager &) = delete;

    static InputManager *instance();

    // True when the event was taken; the run loop's filter stops there.
    virtual bool filterEvent(QEvent *event);
    // The automatic responder's events (run-loop types 1069 and 1070).
    virtual bool deliverMonkeyEvent(MonkeyEvent *event);
    virtual bool deliverSurveyMonkeyEvent(MonkeyEvent *event);
    bool dispatchMonkeyEvent(MonkeyEvent *event) { return deliverMonkeyEvent(event); }
    bool dispatchSurveyMonkeyEvent(MonkeyEvent *event) { return deliverSurveyMonkeyEvent(event); }

    // False (reported) when the quit or skip command is one of the built-in hot keys.
    bool validateAbortCommands();
    // Pumps up to ms; true when no script is current or an abort is requested.
    bool pumpEvents(double ms);

    // ---- Device waits: the slot receives the taken event; the wait forms repeat ----
    bool waitForPortByte(std::unique_ptr<QEvent> &slot, int kind, SerialPort *port);
    bool pollPortByte(std::unique_ptr<QEvent> &slot, int kind, SerialPort *port);
    bool waitForKeyEvent(std::unique_ptr<QEvent> &slot);
    bool pollKeyEvent(std::unique_ptr<QEvent> &slot, double ms);
    bool waitForParallelPort(std::unique_ptr<QEvent> &slot, int kind, int port, int mask);
    bool pollParallelPort(std::unique_ptr<QEvent> &slot, int kind, int port, int mask);
    bool waitForMouseEvent(std::unique_ptr<QEvent> &slot, int kind);
    bool pollMouseEvent(std::unique_ptr<QEvent> &slot, int kind, double ms);
    // The joystick's next queued code, after pumping up to ms.
    bool pollJoystick(std::unique_ptr<QEvent> &slot, double ms);
    // A ZTEvent of the sub-type in the run-loop wait mode (-1: the collector's kind).
    bool pollSubType(std::unique_ptr<QEvent> &slot, int subType, double ms, int mode);
    void discardPendingInput(const InputDeviceRef &device);

    // ---- Drag and drop ----
    bool beginDrag(VisualStimulus *stimulus, QMouseEvent *event);
    // True when the drag ended; a drop leaves its WM_DRAGDROP event in the slot.
    bool handleDragEvent(QMouseEvent *event, std::unique_ptr<QEvent> &slot);
    bool isDragging() const { return _currentTrial && _dragSource; }
    VisualStimulus *dragSource() const { return _dragSource; }

    // ---- On-screen response buttons ----
    bool setupResponseButtons(int kind, ValidResponseValues *valid, CorrectResponseValues *correct);
    bool setResponseButtons(const QList<ZTKeyButton> &buttons, bool focus);
    const QList<ZTKeyButton> &responseButtons() const { return _buttons; }
    bool responseButtonsFocus() const { return _buttonsFocus; }

    // ---- Trials ----
    bool beginTrial(Trial *trial);
    bool endTrial();
    Trial *currentTrial() const { return _currentTrial; }
    bool syncMousePosition();

private:
    // Clears the drag source and every run widget's drag image when a trial is current.
    void dropDrag();

    Trial *_currentTrial = nullptr;           // not owned
    VisualStimulus *_dragSource = nullptr;    // not owned
    QList<ZTKeyButton> _buttons;
    bool _buttonsFocus = false;
};

// True when the hot key or key command was handled and the key is consumed.
bool handleHotkey(QKeyEvent *event);
// A key press or release that is not an auto-repeat.
bool isNonRepeatKeyEvent(const QEvent *event);
// Press, release, double-click, move (event types 2 to 5) or wheel (31).
bool isMouseEvent(const QEvent *event);
// No current script, or one of its four abort requests set.
bool isScriptAborted();
bool isHotkeyOrEnded(QKeyEvent *event);
bool isAnyMouseButtonDown();
// "Ctrl+'Q'", "Alt+62", "Shift+?": the modifier words, then the character, the scan code or "?".
QString keyCommandText(const HotKey &command);
// The system cursor to a point of the monitor's screen (global coordinates when unknown).
void moveCursor(const QPoint &point, int monitor);

} // namespace zentrel
