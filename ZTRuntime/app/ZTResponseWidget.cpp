/*
 * Shows a bar of on-screen response buttons and turns clicks on them into input events.
 * setResponseButtons fills the bar, and each button carries the message type and two parameters of
 * its response. A button's signal runs a slot that hands sender() to postResponse, which has
 * responseEvent build the event and posts it through the run loop, so a click joins the same queue
 * as synthesized device input. The bar's height and its button font both derive from
 * controlBarHeight.
 */
#include "app/ZTResponseWidget.h"

#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "input/SyntheticEvents.h"

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace zentrel {

QString responseButtonKey(const QString &label, qint32 messageType, quint64 wParam, qint64 lParam)
{
    return QStringLiteral("%1_%2_%3_%4").arg(label).arg(messageType).arg(wParam).arg(lParam);
}

ZTResponseButton::ZTResponseButton(const ZTKeyButton &button, QWidget *parent)
    : QPushButton(button._label, parent), _messageType(button._messageType), _wParam(button._wParam),
      _lParam(button._lParam)
{
    // With auto-repeat, one held button would emit pressed and released again and again, and post
    // a response each time.
    setAutoRepeat(false);
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::NoFocus);
}

ZTResponseWidget::ZTResponseWidget(QWidget *parent) : QWidget(parent), _layout(new QHBoxLayout(this))
{
    setAutoFillBackground(true);
    _layout->setContentsMargins(10, 2, 10, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setBackgroundRole(QPalette::Window);
}

QSize ZTResponseWidget::sizeHint() const { return minimumSizeHint(); }

// As the size policy is fixed, this hint sets the bar's size: the full available width of its
// screen, or QWidget's own hint when it has no screen.
QSize ZTResponseWidget::minimumSizeHint() const
{
    const QScreen *widgetScreen = screen();
    const QSize available = widgetScreen ? widgetScreen->availableSize() : QSize();
    const QSize base = QWidget::sizeHint();
    const QSize size(widgetScreen ? available.width() : base.width(), controlBarHeight());
    qDebug() << "::minimumSizeHint() => " << size << " availableSize=" << available << " QWidget::sizeHint()=" << base;
    return size;
}

void ZTResponseWidget::setResponseButtons(const QList<ZTKeyButton> &buttons, bool enable)
{
    // Order is not compared, so the same keys in another order leave the old arrangement. An empty
    // bar is never kept, and an empty list clears the bar.
    bool keep = !_buttons.isEmpty() && _buttons.size() == buttons.size();
    if (keep) {
        QStringList keys;
        for (const ZTKeyButton &button : buttons)
            keys << responseButtonKey(button._label, button._messageType, button._wParam, button._lParam);
        for (int i = _buttons.size() - 1; i >= 0 && keep; --i)
            keep = keys.contains(_buttons.at(i)->key());
    }
    if (!keep) {
        for (int i = _buttons.size() - 1; i >= 0; --i) {
            ZTResponseButton *button = _buttons.at(i);
            _layout->removeWidget(button);
            button->hide();
            delete button;
        }
        _buttons.clear();
        QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        font.setPixelSize(controlBarHeight() - 5);
        setFont(font);
        for (const ZTKeyButton &entry : buttons) {
            // Created without a parent; addWidget below makes the bar its parent.
            auto *button = new ZTResponseButton(entry);
            button->setFont(font);
            _buttons.append(button);
            _layout->addWidget(button);
            connect(button, &QPushButton::released, this, &ZTResponseWidget::buttonReleased);
            // Other message types have no press event, so they connect only released.
            if (entry._messageType == WM_ZT_KEY || entry._messageType == WM_ZT_MOUSEKEY)
                connect(button, &QPushButton::pressed, this, &ZTResponseWidget::buttonPressed);
        }
    }
    if (!_buttons.isEmpty() && enable) {
        setEnabled(true);
        activateWindow();
    }
}

namespace {

// The caller owns the result. Key and mouse-key buttons give an event for each half of a click;
// other types give null on press and one ZTEvent on release.
QEvent *responseEvent(const ZTResponseButton *button, bool press)
{
    switch (button->messageType()) {
    case WM_ZT_KEY:
        return synthesizeKeyEvent(press, int(button->wParam()), button->lParam() != 0);
    case WM_ZT_MOUSEKEY:
        return synthesizeMouseEvent(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                                    int(button->wParam()));
    default:
        return press ? nullptr
                     : new ZTEvent(ZTEventSubType(button->messageType()), button->wParam(), button->lParam());
    }
}

void postResponse(QObject *sender, bool press)
{
    // Null when a slot is called directly rather than by a button's signal; nothing is posted
    // then.
    const auto *button = qobject_cast<const ZTResponseButton *>(sender);
    if (!button)
        return;
    if (QEvent *event = responseEvent(button, press))
        ZTRunLoop::postInputEvent(g_runLoop, event);
}

} // namespace

void ZTResponseWidget::buttonPressed() { postResponse(sender(), true); }

void ZTResponseWidget::buttonReleased() { postResponse(sender(), false); }

int controlBarHeight()
{
    static int height = 0;
    if (height == 0) {
        // Without a GUI application or a screen the height stays 0, and the next call tries again.
        const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen() : nullptr;
        // At 96 dpi: 96 / 2.54 * 0.9 = 34.02, so 34 pixels, and a button font of 29.
        if (screen)
            height = int(screen->logicalDotsPerInchY() / 2.54 * 0.9);
    }
    return height;
}

} // namespace zentrel
