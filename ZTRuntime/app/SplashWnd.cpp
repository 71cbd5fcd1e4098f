#include "app/SplashWnd.h"

#include "script/RuntimeResources.h"
#include "script/Util.h"
#include "app/ZTRuntimeApplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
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
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

SplashWnd::SplashWnd() : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(Qt::lightGray));
    setPalette(palette);

    initializeRuntimeResources();
    QSvgRenderer logo(QStringLiteral(":/images/SplashScreen.svg"));
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const QSize natural = logo.defaultSize();
    if (natural.width() > 0 && natural.height() > 0) {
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
    }
    resize(_pixmap.size());
    const int w = _pixmap.width();
    const int h = _pixmap.height();
    move((screen.left() + screen.right()) / 2 - (w - 1) / 2, (screen.top() + screen.bottom()) / 2 - (h - 1) / 2);
    setFocusPolicy(Qt::WheelFocus);
}

SplashWnd::~SplashWnd() = default;

QChar SplashWnd::glyph() const { return QChar(kGlyphs[((_step % 4) + 4) % 4]); }

bool SplashWnd::create()
{
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    QWidget *main = application ? application->mainWidget.data() : nullptr;
    qDebug() << "::create() mainWidget=" << main;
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
    const Util::ScopedRefCount<quint8> depth(&_pumpDepth);
    if (_pumpDepth < 2)
        processOnce();
}

void SplashWnd::updateProgressMessage(const QString &message)
{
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
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 2);
    painter.setFont(font);
    painter.setPen(QColor(0, 102, 153, 175));
    area.setBottom(area.bottom() - 20);
    painter.drawText(area, _alignment, QString(glyph()));
}

} // namespace zentrel
