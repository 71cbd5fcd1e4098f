// A stand-in for Qt Gamepad: a manager that announces pads and pads whose signals a test emits.
#pragma once

#include "platform/GamepadSource.h"

#include <QMap>
#include <QObject>

// Lets a test drive gamepad code through Qt signals with no hardware. The source makes itself the
// current GamepadSource on construction, and plugIn lists a device id and then announces it
// through the manager. When createGamepad is called for that id, the new pad goes to the given
// parent and is also filed in pads, where the test finds it to emit axis and button signals.
class FakeGamepadPad : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
public:
    explicit FakeGamepadPad(QObject *parent) : QObject(parent) {}
    bool isConnected() const { return _connected; }
    void setConnected(bool on)
    {
        // Stored before the signal, so a directly connected slot that calls isConnected reads the
        // new state; the signal goes out even if nothing changed.
        _connected = on;
        emit connectedChanged(on);
    }

signals:
    void axisLeftXChanged(double value);
    void axisLeftYChanged(double value);
    void axisRightXChanged(double value);
    void axisRightYChanged(double value);
    void buttonAChanged(bool value);
    void buttonBChanged(bool value);
    void buttonCenterChanged(bool value);
    void buttonDownChanged(bool value);
    void buttonGuideChanged(bool value);
    void buttonL1Changed(bool value);
    void buttonL2Changed(double value);
    void buttonL3Changed(bool value);
    void buttonLeftChanged(bool value);
    void buttonR1Changed(bool value);
    void buttonR2Changed(double value);
    void buttonR3Changed(bool value);
    void buttonRightChanged(bool value);
    void buttonSelectChanged(bool value);
    void buttonStartChanged(bool value);
    void buttonUpChanged(bool value);
    void buttonXChanged(bool value);
    void buttonYChanged(bool value);
    void connectedChanged(bool value);

private:
    bool _connected = true;
};

class FakeGamepadManager : public QObject
{
    Q_OBJECT
signals:
    void gamepadConnected(int deviceId);
};

// Installed for its life.
class FakeGamepadSource : public zentrel::GamepadSource
{
public:
    FakeGamepadSource() { zentrel::GamepadSource::setCurrent(this); }
    // Leaves no source current rather than the earlier one, so two of these should not overlap.
    ~FakeGamepadSource() override { zentrel::GamepadSource::setCurrent(nullptr); }

    QObject *manager() override { return &managerObject; }
    QList<int> connectedGamepads() override { return connected; }
    QString gamepadName(int deviceId) override { return QStringLiteral("Fake pad %1").arg(deviceId); }
    bool isConfigurationNeeded(int deviceId) override { return needsConfiguration.contains(deviceId); }
    QObject *createGamepad(int deviceId, QObject *parent) override
    {
        auto *pad = new FakeGamepadPad(parent);
        // A second pad for the same id replaces the first in the map, but the first is not
        // deleted.
        pads.insert(deviceId, pad);
        return pad;
    }
    // Announces a pad as QGamepadManager does when one is plugged in.
    void plugIn(int deviceId)
    {
        // Listed first, so a slot that calls connectedGamepads already finds the new id.
        connected << deviceId;
        emit managerObject.gamepadConnected(deviceId);
    }

    FakeGamepadManager managerObject;
    QList<int> connected;
    QList<int> needsConfiguration;
    QMap<int, FakeGamepadPad *> pads;  // owned by the joystick
};
