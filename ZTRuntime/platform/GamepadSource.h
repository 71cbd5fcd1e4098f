// Where game controllers come from: Qt Gamepad's manager and its pads, or a stand-in in tests.
// A pad is a QObject with QGamepad's change signals and its connected property.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace zentrel {

class GamepadSource
{
public:
    virtual ~GamepadSource() = default;
    // Emits gamepadConnected(int) as QGamepadManager does.
    virtual QObject *manager() = 0;
    virtual QList<int> connectedGamepads() = 0;
    virtual QString gamepadName(int deviceId) = 0;
    virtual bool isConfigurationNeeded(int deviceId) = 0;
    // Owned by parent.
    virtual QObject *createGamepad(int deviceId, QObject *parent) = 0;

    static GamepadSource &current();
    // Tests only: null goes back to Qt Gamepad. Not owned.
    static void setCurrent(GamepadSource *source);
};

} // namespace zentrel
