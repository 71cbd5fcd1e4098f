/*
 * Shows the splash window and keeps the newest message with a step count, requesting a repaint for
 * each message.
 */
#include "qt/SplashWnd.h"

namespace zentrel {

SplashWnd::SplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {}

bool SplashWnd::create()
{
    show();
    return isVisible();
}

void SplashWnd::updateProgressMessage(const QString &message)
{
    _message = message;
    ++_step;
    update();
}

} // namespace zentrel
