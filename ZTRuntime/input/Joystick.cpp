/*
 * Turns the signals of one game controller into a first-in, first-out queue of response codes and
 * into button, stick and trigger states that properties can read. activate() finds the controller
 * through findGamepad(), then empties the queue; onGamepadConnected() adopts the device and wires
 * its signals to the slots. Those slots go through axisChanged() and buttonChanged(), which
 * compare the new value with the stored one to decide which codes to append. nextResponseCode()
 * drains the queue, while getProperty() reads the stored states and leaves the queue alone. Two
 * lookup functions translate between codes and response names.
 */
#include "input/Joystick.h"

#include "values/ScriptValue.h"
#include "model/ZTEngineTables.h"
#include "platform/GamepadSource.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace zentrel {

namespace {

// Queued after a press, a release or an axis report, so a reader also sees transitions that have
// no code of their own, such as a release.
constexpr int kChange = 19;
constexpr int kSearchMs = 3000;

// Several names may share a code, as "button9" and "up" do with 8, so the table works only from
// name to code.
struct OldName {
    const char *name;
    int code;
};
// The older vocabulary's names that have a code; its other names have none.
const OldName kOldNames[] = {
    {"back", 20},      {"forward", 21},   {"left", 22},       {"right", 23},       {"rback", 24},
    {"rforward", 25},  {"rleft", 26},     {"rright", 27},     {"button1", 1},      {"button2", 2},
    {"button3", 17},   {"button4", 18},   {"button5", 6},     {"button6", 10},     {"button7", 14},
    {"button8", 15},   {"button9", 8},    {"button10", 12},   {"up", 8},           {"down", 12},
    {"pov1back", 4},   {"pov1forward", 16}, {"pov1left", 9},  {"pov1right", 13},
};

} // namespace

// The current vocabulary is tried first, so a name found in both lists takes its current index. An
// older name goes through the table: "button3" gives 17, the code that onButtonXChanged() queues.
int joystickResponseCode(const QString &name)
{
    const int code = findKeywordIndex(name, gamepadButtonNames, kGamepadButtonCount);
    if (code >= 0)
        return code;
    const int old = findKeywordIndex(name, joystickButtonNames, kJoystickButtonCount);
    if (old < 0)
        return -1;
    // The comparison uses the vocabulary's own spelling, not the caller's, so a row must match its
    // joystickButtonNames entry exactly. An older name without a row falls through to -1.
    for (const OldName &row : kOldNames) {
        if (qstrcmp(row.name, joystickButtonNames[old]) == 0)
            return row.code;
    }
    return -1;
}

// The bounds test also absorbs the -1 that the lookup and the empty queue return. A code that came
// from an older name yields the current name at that index, not the older one.
QString joystickResponseName(int code)
{
    if (code < 0 || code >= kGamepadButtonCount)
        return QString();
    return QString::fromLatin1(gamepadButtonNames[code]);
}

// No controller is looked for here; the search, with its possible wait, is left to findGamepad().
Joystick::Joystick() : PropertyBag(IT_JOYSTICK, QString(), nullptr, false) {}

Joystick::~Joystick()
{
    // Deleting the child here takes it off this object's child list, so the QObject destructor
    // doesn't delete it again.
    delete _gamepad;
    _gamepad = nullptr;
}

bool Joystick::findGamepad()
{
    // Set once and not cleared on a disconnect, so success here doesn't prove the controller is
    // still attached; activate() checks that separately.
    if (_found)
        return true;
    GamepadSource &source = GamepadSource::current();
    // A failed search can be repeated. The flag keeps a second call from connecting the slot
    // twice.
    if (!_managerConnected) {
        // Kept for the object's life: a controller connected later is still adopted.
        connect(source.manager(), SIGNAL(gamepadConnected(int)), this, SLOT(onGamepadConnected(int)));
        _managerConnected = true;
    }
    const QList<int> pads = source.connectedGamepads();
    if (pads.isEmpty()) {
        // The nested loop lets the connection signal arrive while this call waits, so other events
        // of the thread run too. It ends at the first connection or after kSearchMs. The
        // connection and the timer are both bound to the local loop, so neither outlives it.
        QEventLoop loop;
        connect(source.manager(), SIGNAL(gamepadConnected(int)), &loop, SLOT(quit()));
        QTimer::singleShot(kSearchMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        onGamepadConnected(pads.first());
    }
    // Both branches are judged by the adopted device: in the waiting branch the slot connected
    // above has set it by the time the loop returns.
    if (_gamepad) {
        _found = true;
        return true;
    }
    reportErrorText(QStringLiteral("Zentrel did not detect any connected gamepads or joysticks."));
    return false;
}

bool Joystick::activate()
{
    if (!findGamepad())
        return false;
    if (!_gamepad->property("connected").toBool()) {
        reportErrorText(QStringLiteral("Tried to activate Gamepad or Joystick that is no longer connected."));
        return false;
    }
    // Input queued before activation is dropped, so the first code read afterwards is a new one.
    _codes.clear();
    _active = true;
    return true;
}

int Joystick::nextResponseCode() { return _codes.isEmpty() ? -1 : _codes.takeFirst(); }

// Queues the same pair as a real press but leaves the button and axis states alone, so
// getProperty() doesn't show the response.
void Joystick::postResponse(int code)
{
    _codes << code << kChange;
}

void Joystick::onGamepadConnected(int deviceId)
{
    GamepadSource &source = GamepadSource::current();
    qDebug().nospace() << "gamepad connected(" << deviceId << ") name=" << source.gamepadName(deviceId);
    // The first adopted controller is kept; later connections are logged and otherwise ignored.
    if (_gamepad)
        return;
    if (source.isConfigurationNeeded(deviceId))
        reportWarningText(QStringLiteral("Joystick connected, but needs to be configured."));
    _gamepad = source.createGamepad(deviceId, this);
    // The device is held as a plain QObject, so signals are matched by their text at run time. A
    // wrong signature compiles and only fails to connect. L2 and R2 report a double, unlike the
    // other buttons.
    static const char *const kSignals[][2] = {
        {SIGNAL(axisLeftXChanged(double)), SLOT(onAxisLeftXChanged(double))},
        {SIGNAL(axisLeftYChanged(double)), SLOT(onAxisLeftYChanged(double))},
        {SIGNAL(axisRightXChanged(double)), SLOT(onAxisRightXChanged(double))},
        {SIGNAL(axisRightYChanged(double)), SLOT(onAxisRightYChanged(double))},
        {SIGNAL(buttonAChanged(bool)), SLOT(onButtonAChanged(bool))},
        {SIGNAL(buttonBChanged(bool)), SLOT(onButtonBChanged(bool))},
        {SIGNAL(buttonCenterChanged(bool)), SLOT(onButtonCenterChanged(bool))},
        {SIGNAL(buttonDownChanged(bool)), SLOT(onButtonDownChanged(bool))},
        {SIGNAL(buttonGuideChanged(bool)), SLOT(onButtonGuideChanged(bool))},
        {SIGNAL(buttonL1Changed(bool)), SLOT(onButtonL1Changed(bool))},
        {SIGNAL(buttonL2Changed(double)), SLOT(onButtonL2Changed(double))},
        {SIGNAL(buttonL3Changed(bool)), SLOT(onButtonL3Changed(bool))},
        {SIGNAL(buttonLeftChanged(bool)), SLOT(onButtonLeftChanged(bool))},
        {SIGNAL(buttonR1Changed(bool)), SLOT(onButtonR1Changed(bool))},
        {SIGNAL(buttonR2Changed(double)), SLOT(onButtonR2Changed(double))},
        {SIGNAL(buttonR3Changed(bool)), SLOT(onButtonR3Changed(bool))},
        {SIGNAL(buttonRightChanged(bool)), SLOT(onButtonRightChanged(bool))},
        {SIGNAL(buttonSelectChanged(bool)), SLOT(onButtonSelectChanged(bool))},
        {SIGNAL(buttonStartChanged(bool)), SLOT(onButtonStartChanged(bool))},
        {SIGNAL(buttonUpChanged(bool)), SLOT(onButtonUpChanged(bool))},
        {SIGNAL(buttonXChanged(bool)), SLOT(onButtonXChanged(bool))},
        {SIGNAL(buttonYChanged(bool)), SLOT(onButtonYChanged(bool))},
        {SIGNAL(connectedChanged(bool)), SLOT(onConnectedChanged(bool))},
    };
    for (const auto &pair : kSignals)
        connect(_gamepad, pair[0], this, pair[1]);
    _codes.clear();
}

// A direction code is queued only when the value enters that side from zero or from the other
// side; kChange follows on every call. For the left X axis starting at 0, the reports -0.4, -0.7,
// 0.3 and 0 queue 22 19, 19, 23 19 and 19.
void Joystick::axisChanged(int axis, double value, int negativeCode, int positiveCode)
{
    const double old = _axes[axis];
    if (value < 0 && old >= 0)
        _codes << negativeCode;
    else if (value > 0 && old <= 0)
        _codes << positiveCode;
    _codes << kChange;
    _axes[axis] = value;
}

// A press queues its code and kChange, a release only kChange, and a repeated state nothing. The
// press test must come before the stored state is updated, or no press would be seen.
void Joystick::buttonChanged(Button button, bool pressed, int code)
{
    if (pressed && !_buttons[button])
        _codes << code;
    if (pressed != _buttons[button]) {
        _buttons[button] = pressed;
        _codes << kChange;
    }
}

void Joystick::onAxisLeftXChanged(double value) { axisChanged(0, value, 22, 23); }
void Joystick::onAxisLeftYChanged(double value) { axisChanged(1, value, 20, 21); }
void Joystick::onAxisRightXChanged(double value) { axisChanged(2, value, 26, 27); }
void Joystick::onAxisRightYChanged(double value) { axisChanged(3, value, 24, 25); }
void Joystick::onButtonAChanged(bool value) { buttonChanged(A, value, 1); }
void Joystick::onButtonBChanged(bool value) { buttonChanged(B, value, 2); }
void Joystick::onButtonCenterChanged(bool value) { buttonChanged(Center, value, 3); }
void Joystick::onButtonDownChanged(bool value) { buttonChanged(Down, value, 4); }
void Joystick::onButtonGuideChanged(bool value) { buttonChanged(Guide, value, 5); }
void Joystick::onButtonL1Changed(bool value) { buttonChanged(L1, value, 6); }
// A NaN compares unequal to 0 as well: it counts as pressed.
void Joystick::onButtonL2Changed(double value)
{
    // The analog value is kept for the properties, while the queue sees only on and off: 0, 0.3,
    // 0.8, 0 queues 7 19 at 0.3, nothing at 0.8 and 19 at the return to 0.
    _l2 = value;
    buttonChanged(L2, value != 0, 7);
}
void Joystick::onButtonL3Changed(bool value) { buttonChanged(L3, value, 8); }
void Joystick::onButtonLeftChanged(bool value) { buttonChanged(Left, value, 9); }
void Joystick::onButtonR1Changed(bool value) { buttonChanged(R1, value, 10); }
void Joystick::onButtonR2Changed(double value)
{
    _r2 = value;
    buttonChanged(R2, value != 0, 11);
}
void Joystick::onButtonR3Changed(bool value) { buttonChanged(R3, value, 12); }
void Joystick::onButtonRightChanged(bool value) { buttonChanged(Right, value, 13); }
void Joystick::onButtonSelectChanged(bool value) { buttonChanged(Select, value, 14); }
void Joystick::onButtonStartChanged(bool value) { buttonChanged(Start, value, 15); }
void Joystick::onButtonUpChanged(bool value) { buttonChanged(Up, value, 16); }
void Joystick::onButtonXChanged(bool value) { buttonChanged(X, value, 17); }
void Joystick::onButtonYChanged(bool value) { buttonChanged(Y, value, 18); }

// Only the loss is reported. The device, its stored states and the queue stay as they are, and
// _active decides between an error and a warning.
void Joystick::onConnectedChanged(bool value)
{
    if (value)
        return;
    if (_active)
        reportErrorText(QStringLiteral("The active gamepad or joystick was disconnected!"));
    else
        reportWarningText(QStringLiteral("The gamepad or joystick was disconnected."));
}

// The result tells whether the property and index are accepted, not whether a value was written:
// several accepted cases leave the caller's value untouched.
bool Joystick::getProperty(int propertyId, ScriptValue &value, int index)
{
    auto flag = [&](Button button) {
        value = ScriptValue(qint64(_buttons[button] ? 1 : 0));
        return true;
    };
    auto real = [&](double number) {
        value = ScriptValue(number);
        return true;
    };
    switch (propertyId) {
    case PROP_BUTTON:
        // The index follows the order of the Button enum, not the response codes: index 3 reads X,
        // whose code is 17, while code 3 belongs to Center. Valid buttons are 1 to 18.
        if (index >= 1 && index <= ButtonCount) {
            const bool on = _buttons[index - 1];
            qDebug() << "button index: " << index << " value: " << (on ? "true" : "false");
            value = ScriptValue(qint64(on ? 1 : 0));
            return true;
        }
        // Indexes 19 to 32 are accepted without a value; others outside 1 to 32 are refused.
        return index >= 19 && index <= 32;
    case PROP_BUTTONA: return flag(A);
    case PROP_BUTTONB: return flag(B);
    case PROP_BUTTONX: return flag(X);
    case PROP_BUTTONY: return flag(Y);
    case PROP_BUTTONL1: return flag(L1);
    case PROP_BUTTONR1: return flag(R1);
    case PROP_BUTTONL3: return flag(L3);
    case PROP_BUTTONR3: return flag(R3);
    case PROP_BUTTONSELECT: return flag(Select);
    case PROP_BUTTONSTART: return flag(Start);
    case PROP_BUTTONGUIDE: return flag(Guide);
    case PROP_BUTTONCENTER: return flag(Center);
    case PROP_BUTTONUP: return flag(Up);
    case PROP_BUTTONDOWN: return flag(Down);
    case PROP_BUTTONLEFT: return flag(Left);
    case PROP_BUTTONRIGHT: return flag(Right);
    case PROP_BUTTONL2: return real(_l2);
    case PROP_BUTTONR2: return real(_r2);
    case PROP_LEFTX:
    case PROP_X: return real(_axes[0]);
    case PROP_LEFTY:
    case PROP_Y: return real(_axes[1]);
    case PROP_RIGHTX:
    case PROP_RX: return real(_axes[2]);
    case PROP_RIGHTY:
    case PROP_RY: return real(_axes[3]);
    // The two triggers share one axis and cancel out: L2 at 0.75 with R2 at 0.25 gives 0.5, and
    // equal pulls give 0.
    case PROP_Z: return real(_l2 - _r2);
    case PROP_POV:
        // The angle grows clockwise from Up at 0 in steps of 9000. The first match wins, so Up and
        // Right together give 9000, not a diagonal; with no direction held, the value isn't
        // written.
        if (index == 1) {
            if (_buttons[Right])
                value = ScriptValue(qint64(9000));
            else if (_buttons[Down])
                value = ScriptValue(qint64(18000));
            else if (_buttons[Left])
                value = ScriptValue(qint64(27000));
            else if (_buttons[Up])
                value = ScriptValue(qint64(0));
            return true;
        }
        return index >= 2 && index <= 4;
    case PROP_SLIDER:
        // Both slider indexes are accepted, but no value is set.
        return index == 1 || index == 2;
    case PROP_RZ:
        return true;
    case PROP_NAME:
        value = name();
        return true;
    case PROP_TYPENAME:
        value = typeName();
        return true;
    default:
        return true;
    }
}

} // namespace zentrel
