// First form: the device bindings, the trial's key handling, hot keys, the response collector's
// feeds and the device deliveries of com, xid, eyetracker, joystick and the ports are still
// missing.
// The process-wide input device manager: sees every input event of a run first and delivers
// the automatic responder's responses.
#pragma once

class QEvent;

namespace zentrel {

class MonkeyEvent;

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
    virtual bool deliverMonkeyEvent(MonkeyEvent *event);
    virtual bool deliverSurveyMonkeyEvent(MonkeyEvent *event);
};

} // namespace zentrel
