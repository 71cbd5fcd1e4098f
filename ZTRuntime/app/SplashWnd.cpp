/*
 * Shows a frameless, always-on-top window with an SVG logo, a text message and a turning quadrant
 * glyph. The constructor renders the logo once into a pixmap and notes where its drawing ends, and
 * painting then combines that pixmap with the stored message, colour, alignment and step. The
 * message methods change this state and end in repaintAndPump(), which paints at once and handles
 * pending events itself, so updates appear without a return to the event loop.
 */
#include "app/SplashWnd.h"

#include "script/RuntimeResources.h"
#include "script/Util.h"
#include "app/ZTRuntimeApplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

namespace zentrel {

namespace {

// The missing quadrant moves clockwise: upper right, lower right, lower left, upper left.
const char16_t kGlyphs[] = {0x2599, 0x259B, 0x259C, 0x259F};

void processOnce()
{
    // processEvents() leaves deleteLater() deletions pending, so the second call carries them out
    // for this thread's objects.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The lowest row holding anything but the logo's white field; -1 for an empty logo.
int lowestDrawnRow(const QImage &logo)
{
    const QRgb white = qRgb(255, 255, 255);
    for (int y = logo.height() - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(logo.constScanLine(y));
        for (int x = 0; x < logo.width(); ++x) {
            // The OR forces the alpha byte to 0xFF, so 0x00FFFFFF also counts as white.
            if ((row[x] | 0xFF000000u) != white)
                return y;
        }
    }
    return -1;
}

// The spinner's font: twice the painter's, smaller where the room under the logo is lower.
QFont spinnerFont(QFont font, int room)
{
    font.setPointSizeF(font.pointSizeF() * 2);
    if (QFontMetrics(font).height() <= room)
        return font;
    // A font set in points reports pixelSize() as -1, so the resolved size is fetched before
    // counting down. The loop ends at 1 pixel even if that is still too tall.
    font.setPixelSize(QFontInfo(font).pixelSize());
    while (font.pixelSize() > 1 && QFontMetrics(font).height() > room)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace

SplashWnd::SplashWnd() : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(Qt::lightGray));
    setPalette(palette);

    // Must come before the renderer, which reads the logo from a resource path.
    initializeRuntimeResources();
    QSvgRenderer logo(QStringLiteral(":/images/SplashScreen.svg"));
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const QSize natural = logo.defaultSize();
    if (natural.width() > 0 && natural.height() > 0) {
        // A third of the screen's width, proportions kept: on 1920 pixels an 800x400 logo gets
        // factor 0.8 and becomes 640x320. Below 180 the width is raised, giving 180x90; this also
        // covers a missing screen, whose width is 0.
        const double factor = (screen.width() / 3.0) / natural.width();
        _width = natural.width() * factor;
        _height = natural.height() * factor;
        if (_width < 180) {
            _width = 180;
            _height = 180.0 * natural.height() / natural.width();
        }
        _pixmap = QPixmap(int(std::lround(_width)), int(std::lround(_height)));
        _pixmap.fill(Qt::white);
        QPainter painter(&_pixmap);
        logo.render(&painter, QRectF(QPointF(0, 0), QSizeF(_pixmap.size())));
        painter.end();
        // lowestDrawnRow() reads pixels as QRgb, so it needs this 32-bit format.
        _drawingBottom = lowestDrawnRow(_pixmap.toImage().convertToFormat(QImage::Format_RGB32));
    }
    resize(_pixmap.size());
    const int w = _pixmap.width();
    const int h = _pixmap.height();
    move((screen.left() + screen.right()) / 2 - (w - 1) / 2, (screen.top() + screen.bottom()) / 2 - (h - 1) / 2);
    setFocusPolicy(Qt::WheelFocus);
}

SplashWnd::~SplashWnd() = default;

// The double modulo keeps the index in 0 to 3 for a negative step too: -1 gives 3.
QChar SplashWnd::glyph() const { return QChar(kGlyphs[((_step % 4) + 4) % 4]); }

bool SplashWnd::create()
{
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    QWidget *main = application ? application->mainWidget.data() : nullptr;
    qDebug() << "::create() mainWidget=" << main;
    // The splash takes the main widget's window state and is shown before that widget hides, so no
    // gap appears between them.
    if (main && main->isVisible()) {
        if (main->isFullScreen())
            showFullScreen();
        else if (main->isMaximized())
            showMaximized();
        else
            show();
        raise();
        QCoreApplication::processEvents();
        main->hide();
    } else {
        raise();
        show();
    }
    activateWindow();
    processOnce();
    return true;
}

void SplashWnd::repaintAndPump()
{
    repaint();
    // Events handled in processOnce() may set another message; that nested call still repaints but
    // doesn't pump again, which bounds the recursion.
    const Util::ScopedRefCount<quint8> depth(&_pumpDepth);
    if (_pumpDepth < 2)
        processOnce();
}

void SplashWnd::updateProgressMessage(const QString &message)
{
    // Only this method turns the glyph; the other message methods leave the step alone.
    ++_step;
    _message = message;
    repaintAndPump();
}

void SplashWnd::showMessage(const QString &message, int alignment, const QColor &color)
{
    _message = message;
    _alignment = alignment;
    _color = color;
    repaintAndPump();
}

void SplashWnd::showMessage(const QString &message, int alignment) { showMessage(message, alignment, Qt::black); }

void SplashWnd::showMessage(const QString &message) { showMessage(message, Qt::AlignLeft, Qt::black); }

void SplashWnd::clearMessage()
{
    _message.clear();
    repaintAndPump();
}

void SplashWnd::mousePressEvent(QMouseEvent *event) { Q_UNUSED(event) }

void SplashWnd::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setLayoutDirection(layoutDirection());
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    const int x = (width() - 1) / 2 - (_pixmap.width() - 1) / 2;
    const int y = (height() - 1) / 2 - (_pixmap.height() - 1) / 2;
    painter.drawPixmap(x, y, _pixmap);
    QRect area(QPoint(x + 5, y + 5), QPoint(x + _pixmap.width() - 6, y + _pixmap.height() - 11));
    painter.setPen(_color);
    painter.drawText(area, _alignment, _message);
    // The glyph sits above the message line and below the logo's drawing, never over a letter.
    area.setBottom(area.bottom() - 20);
    // For a 640x320 pixmap at y 0 the bottom is now 289; a drawing ending at row 250 leaves rows
    // 251 to 289, 39 pixels. With no room left the glyph is dropped, but the message is already
    // painted.
    area.setTop(qMax(area.top(), y + _drawingBottom + 1));
    if (area.height() <= 0)
        return;
    painter.setFont(spinnerFont(painter.font(), area.height()));
    painter.setPen(QColor(0, 102, 153, 175));
    painter.drawText(area, _alignment, QString(glyph()));
}

} // namespace zentrel
