/*
 * Builds a row of push buttons from a list of key buttons and turns their pressed and released
 * signals into synthetic mouse or key events posted to the run loop. The bar's height comes from
 * the screen's resolution.
 */
#include "qt/ZTResponseWidget.h"

#include "ZTEvent.h"
#include "ZTRunLoop.h"
#include "qt/SyntheticEvents.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace zentrel {

namespace {

// The synthetic event of a button's press or release: a mouse button, else a key.
QEvent *buttonEvent(const ZTKeyButton &button, bool press)
{
    if (button._messageType == WM_ZT_MOUSEKEY)
        return synthesizeMouseEvent(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, int(button._wParam));
    return synthesizeKeyEvent(press, int(button._wParam), button._lParam != 0);
}

} // namespace

ZTResponseWidget::ZTResponseWidget(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(controlBarHeight());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ZTResponseWidget::setButtons(const QList<ZTKeyButton> &buttons)
{
    // The old buttons are deleted at once, which also takes them out of the layout, so this must
    // not run inside one of their own signals.
    qDeleteAll(_pushButtons);
    _pushButtons.clear();
    for (const ZTKeyButton &button : buttons) {
        auto *push = new QPushButton(button._label, this);
        // The run widget keeps the keyboard focus: the buttons only post their events.
        push->setFocusPolicy(Qt::NoFocus);
        // The lambda keeps its own copy of the button, as the caller's list may be gone by the
        // time of a click.
        connect(push, &QPushButton::pressed, this, [button] { ZTRunLoop::postInputEvent(g_runLoop, buttonEvent(button, true)); });
        connect(push, &QPushButton::released, this, [button] { ZTRunLoop::postInputEvent(g_runLoop, buttonEvent(button, false)); });
        layout()->addWidget(push);
        push->show();
        _pushButtons << push;
    }
}

int controlBarHeight()
{
    static int height = 0;
    // At 96 dpi this gives 96 / 2.54 * 0.9 = 34.02, so 34. Without a GUI application or screen it
    // stays 0 and the next call tries again.
    if (height == 0) {
        const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen() : nullptr;
        if (screen)
            height = int(screen->logicalDotsPerInchY() / 2.54 * 0.9);
    }
    return height;
}

} // namespace zentrel
