/*
 * Forwards controller queries to Qt Gamepad's manager singleton, behind an interface whose
 * implementation can be swapped. current() chooses the source on each call, so a reference kept
 * from before setCurrent() still names the earlier source.
 */
#include "platform/GamepadSource.h"

#include <QGamepad>
#include <QGamepadManager>

namespace zentrel {

namespace {

class QtGamepadSource : public GamepadSource
{
public:
    QObject *manager() override { return QGamepadManager::instance(); }
    QList<int> connectedGamepads() override { return QGamepadManager::instance()->connectedGamepads(); }
    QString gamepadName(int deviceId) override { return QGamepadManager::instance()->gamepadName(deviceId); }
    bool isConfigurationNeeded(int deviceId) override
    {
        return QGamepadManager::instance()->isConfigurationNeeded(deviceId);
    }
    QObject *createGamepad(int deviceId, QObject *parent) override { return new QGamepad(deviceId, parent); }
};

GamepadSource *s_source = nullptr;

} // namespace

GamepadSource &GamepadSource::current()
{
    // Built on the first call, even when a replacement is set.
    static QtGamepadSource qtSource;
    return s_source ? *s_source : qtSource;
}

void GamepadSource::setCurrent(GamepadSource *source) { s_source = source; }

} // namespace zentrel
