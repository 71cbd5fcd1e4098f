/*
 * Keeps one process-wide colour and rectangle and shows a frameless, topmost window with them. The
 * settings live outside the window object, so they can be set before it exists and outlast it. A
 * new colour reaches an existing widget at once, while a new rectangle is read at the next show().
 */
#include "script/InterstitialWindow.h"

#include "values/ZTColor.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace zentrel {

namespace {

InterstitialWindow *s_instance = nullptr;

QColor &colorSetting()
{
    static QColor color(Qt::white);
    return color;
}

QRect &rectSetting()
{
    static QRect rect;
    return rect;
}

void applyColor(QWidget *widget)
{
    QPalette palette = widget->palette();
    const QBrush brush(colorSetting(), Qt::SolidPattern);
    // All three groups get the brush, so the colour stays the same when the window loses focus or
    // is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, brush);
    widget->setPalette(palette);
}

} // namespace

InterstitialWindow::InterstitialWindow()
{
    s_instance = this;
    QRect &rect = rectSetting();
    // A default QRect has right and bottom at -1, so an unset rectangle lands here. The result is
    // stored in the shared setting.
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            rect = screen->virtualGeometry();
    }
    if (!colorSetting().isValid())
        colorSetting() = QColor(Qt::white);
}

InterstitialWindow::~InterstitialWindow()
{
    // A newer window may have taken over the pointer, which must then stay.
    if (s_instance == this)
        s_instance = nullptr;
    delete _widget;
}

InterstitialWindow *InterstitialWindow::instance() { return s_instance; }

void InterstitialWindow::show()
{
    if (!_widget) {
        _widget = new ZTInterstitialWindowPlatform(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                                Qt::WindowStaysOnTopHint);
        // Makes Qt paint the background from the palette's Window brush, which applyColor sets.
        _widget->setAutoFillBackground(true);
    }
    applyColor(_widget);
    _widget->setGeometry(rectSetting());
    _widget->showNormal();
    _widget->raise();
}

void InterstitialWindow::hide()
{
    if (_widget)
        _widget->hide();
}

void setInterstitialColor(const ZTColor &color)
{
    // 8-bit components widened to 16 bits, c x 257, as the full-range colour.
    colorSetting() = QColor::fromRgba64(quint16(color.red() * 257), quint16(color.green() * 257),
                                        quint16(color.blue() * 257), quint16(color.alpha() * 257));
    if (s_instance && s_instance->widget())
        applyColor(s_instance->widget());
}

QColor interstitialColor() { return colorSetting(); }
void setInterstitialRect(const QRect &rect) { rectSetting() = rect; }
QRect interstitialRect() { return rectSetting(); }

} // namespace zentrel
