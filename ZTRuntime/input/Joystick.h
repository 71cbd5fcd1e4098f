// The built-in object joystick: one game controller, whose buttons and sticks become response
// codes (the indexes of the 28-name joystick vocabulary) and properties.
#pragma once

#include "model/PropertyBag.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QObject>

namespace zentrel {

// The code of a response name: the 28-name vocabulary, else the older names; -1 when none.
int joystickResponseCode(const QString &name);
// The response text of a code: its name in the 28-name vocabulary; empty outside it.
QString joystickResponseName(int code);

class Joystick : public QObject, public PropertyBag
{
    Q_OBJECT
public:
    Joystick();
    ~Joystick() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;

    // Adopts a controller, waiting up to 3 s for one to be connected.
    bool findGamepad();
    bool activate();
    // The oldest queued code, -1 when none.
    int nextResponseCode();
    // The automatic responder's code, then "change".
    void postResponse(int code);

public slots:
    void onAxisLeftXChanged(double value);
    void onAxisLeftYChanged(double value);
    void onAxisRightXChanged(double value);
    void onAxisRightYChanged(double value);
    void onButtonAChanged(bool value);
    void onButtonBChanged(bool value);
    void onButtonCenterChanged(bool value);
    void onButtonDownChanged(bool value);
    void onButtonGuideChanged(bool value);
    void onButtonL1Changed(bool value);
    void onButtonL2Changed(double value);
    void onButtonL3Changed(bool value);
    void onButtonLeftChanged(bool value);
    void onButtonR1Changed(bool value);
    void onButtonR2Changed(double value);
    void onButtonR3Changed(bool value);
    void onButtonRightChanged(bool value);
    void onButtonSelectChanged(bool value);
    void onButtonStartChanged(bool value);
    void onButtonUpChanged(bool value);
    void onButtonXChanged(bool value);
    void onButtonYChanged(bool value);
    void onConnectedChanged(bool value);
    void onGamepadConnected(int deviceId);

private:
    enum Button { A, B, X, Y, L1, R1, Select, Start, L3, R3, Up, Right, R2, Left, L2, Guide, Down, Center, ButtonCount };
    void axisChanged(int axis, double value, int negativeCode, int positiveCode);
    void buttonChanged(Button button, bool pressed, int code);

    QObject *_gamepad = nullptr;  // owned (its parent is this object); a QGamepad outside tests
    double _r2 = 0;
    double _l2 = 0;
    QList<int> _codes;
    double _axes[4] = {};
    bool _buttons[ButtonCount] = {};
    bool _found = false;
    bool _active = false;
    bool _managerConnected = false;
};

} // namespace zentrel
