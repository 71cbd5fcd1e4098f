#include "app/ZTRunWidget.h"

#include "script/RuntimeResources.h"

#include "app/ZTRuntimeApplication.h"
#include "graphics/Graphics.h"
#include "graphics/ZTOpenGLFramebufferObject.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QExposeEvent>
#include <QPaintEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QDebug>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zentrel {

// The native window the frames are swapped on. X sends its input to the run window beneath,
// where the widgets' own dispatch finds the run widget (or a widget over it).
class ZTRunSurface : public QWindow
{
public:
    ZTRunSurface(ZTRunWidget *owner, const QSurfaceFormat &format) : _owner(owner)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(format);
        setFlag(Qt::WindowTransparentForInput);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            _owner->renderToWindow();
            return true;
        }
        return QWindow::event(event);
    }
    void exposeEvent(QExposeEvent *event) override
    {
        Q_UNUSED(event)
        if (isExposed())
            _owner->renderToWindow();
    }

private:
    ZTRunWidget *_owner;
};

namespace {

QImage dropMarkImage()
{
    initializeRuntimeResources();
    return QImage(QStringLiteral(":/images/DropPlus22x22.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A texture of the picture for the current context, uploaded with the calls OpenGL ES 2 has:
// QOpenGLTexture's upload sets pixel-store modes an ES context refuses with GL_INVALID_ENUM.
GLuint uploadTexture(QOpenGLFunctions *functions, const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    GLuint texture = 0;
    functions->glGenTextures(1, &texture);
    functions->glBindTexture(GL_TEXTURE_2D, texture);
    functions->glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // rows of RGBA pixels are whole words
    functions->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.constBits());
    functions->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    functions->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    functions->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    functions->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    functions->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void setClearColor(QOpenGLFunctions *functions, const QColor &color)
{
    functions->glClearColor(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
}

} // namespace

ZTRunWidget::ZTRunWidget(QWidget *parent) : QWidget(parent)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // Eight bits a colour and no alpha, as the run window has: a child window of another depth
    // would not be composed into it. Double buffered, so that a frame appears whole at its swap.
    format.setAlphaBufferSize(0);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    _surface = new ZTRunSurface(this, format);
    _context = new QOpenGLContext(this);
    _context->setFormat(format);
    if (QOpenGLContext *shared = QOpenGLContext::globalShareContext())
        _context->setShareContext(shared);
    if (!_context->create())
        qWarning() << "ZTRunWidget: the OpenGL context was not created";
    setAttribute(Qt::WA_OpaquePaintEvent);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText
                        | Qt::ImhNoEditMenu | Qt::ImhNoTextHandles);
    qApp->installEventFilter(this);
}

ZTRunWidget::~ZTRunWidget()
{
    qApp->removeEventFilter(this);
    if (_context && _context->isValid()) {
        makeCurrent();
        if (_blitter)
            _blitter->destroy();
        if (_dropTexture)
            _context->functions()->glDeleteTextures(1, &_dropTexture);
        _dropTexture = 0;
        _pictureFbo.reset();
        _backbuffer.reset();
        _animationList.clear();
        _spriteList.clear();
        _dragSprite = ZTSprite();
        doneCurrent();
    }
    delete _blitter;
    if (_container)
        delete _container; // and the native window with it
    else
        delete _surface;
}

void ZTRunWidget::makeCurrent()
{
    QSurface *surface = _surface;
    if (_surface && !_surface->handle())
        _surface->create();
    if (!_surface) {
        if (!_spareSurface) {
            _spareSurface = std::make_unique<QOffscreenSurface>();
            _spareSurface->setFormat(_context->format());
            _spareSurface->create();
        }
        surface = _spareSurface.get();
    }
    if (!_context->makeCurrent(surface))
        return;
    if (!_initialized)
        initializeGL();
}

void ZTRunWidget::doneCurrent()
{
    if (QOpenGLContext::currentContext() == _context)
        _context->doneCurrent();
}

GLuint ZTRunWidget::defaultFramebufferObject() const
{
    return _context && QOpenGLContext::currentContext() == _context ? _context->defaultFramebufferObject() : 0;
}

QSurfaceFormat ZTRunWidget::format() const { return _context ? _context->format() : QSurfaceFormat(); }

QWindow *ZTRunWidget::surfaceWindow() const { return _surface.data(); }

void ZTRunWidget::storeScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                             QList<ZTSprite> sprites)
{
    _backbuffer = backbuffer;
    if (!_animationList.isSharedWith(animations))
        _animationList = animations;
    if (!_spriteList.isSharedWith(sprites))
        _spriteList = sprites;
}

bool ZTRunWidget::isWindowShown() const { return _native && _container && _container->isVisible() && _surface; }

bool ZTRunWidget::presentScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                               QList<ZTSprite> sprites)
{
    _composed = false;
    storeScene(backbuffer, std::move(animations), std::move(sprites));
    showStoredScene();
    return true;
}

void ZTRunWidget::showStoredScene()
{
    if (isWindowShown()) {
        // At once, through the window's own update request, as the window would render it.
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(_surface, &request);
    } else if (isVisible()) {
        repaint();
        // Within a period of its last flush Qt turns a repaint into an update request posted at
        // low priority: the frame would be painted whenever the event loop next came round.
        if (QWidget *top = window())
            QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    }
}

bool ZTRunWidget::composeScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                               QList<ZTSprite> sprites)
{
    // A picture painted ahead would show at the widget's next paint, before its swap.
    if (!isWindowShown() || ZTRuntimeApplication::isPaused())
        return false;
    storeScene(backbuffer, std::move(animations), std::move(sprites));
    _composed = drawWindow(true);
    return _composed;
}

bool ZTRunWidget::swapScene()
{
    if (!_composed || !isWindowShown() || !_surface->isExposed() || ZTRuntimeApplication::isPaused()) {
        _composed = false;
        showStoredScene();
        return true;
    }
    _composed = false;
    makeCurrent();
    if (QOpenGLContext::currentContext() != _context)
        return true;
    ++_paintCount;
    _context->swapBuffers(_surface);
    emit frameSwapped();
    return true;
}

void ZTRunWidget::clearScene()
{
    _composed = false;
    _backbuffer.reset();
    _animationList.clear();
    _spriteList.clear();
    requestRender();
}

void ZTRunWidget::requestRender()
{
    if (_native && _container && _container->isVisible() && _surface)
        postRender();
    else
        QWidget::update();
}

// As a widget's update: painted when the event loop next comes round, once however often asked
// (QWindow::requestUpdate waits for a timer of its own).
void ZTRunWidget::postRender()
{
    if (_renderPosted || !_surface)
        return;
    _renderPosted = true;
    QCoreApplication::postEvent(_surface, new QEvent(QEvent::UpdateRequest));
}

bool ZTRunWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::Move:
        updateMode();
        break;
    case QEvent::Hide:
        if (_container)
            _container->hide();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Any widget of the run window shown, hidden, moved or resized may come over this one or leave
// it; the check is cheap and runs only for those events of this widget's window.
bool ZTRunWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize
        && type != QEvent::ZOrderChange && type != QEvent::ChildRemoved)
        return false;
    if (watched == this || watched == _container || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!isVisible() || widget->window() != window())
        return false;
    // A removed child (also one being destroyed) is no longer among its parent's children.
    updateMode(type == QEvent::Hide ? widget : nullptr);
    return false;
}

bool ZTRunWidget::isCoveredByWidgets(const QWidget *leaving) const
{
    QWidget *top = window();
    if (top == this)
        return false;
    // A scroll view clips what it shows; a native window laid over it would not be clipped.
    for (QWidget *ancestor = parentWidget(); ancestor && ancestor != top; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(ancestor))
            return true;
    }
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    const QList<QWidget *> widgets = top->findChildren<QWidget *>();
    for (QWidget *other : widgets) {
        if (other == leaving || other == this || other == _container || !other->isVisible()
            || other->isAncestorOf(this) || isAncestorOf(other) || (leaving && leaving->isAncestorOf(other))
            || other->isWindow())
            continue;
        if (_container && _container->isAncestorOf(other))
            continue;
        if (QRect(other->mapTo(top, QPoint(0, 0)), other->size()).intersects(area))
            return true;
    }
    return false;
}

void ZTRunWidget::placeContainer()
{
    QWidget *top = window();
    if (!_surface)
        return;
    if (!_container) {
        _container = QWidget::createWindowContainer(_surface, top);
        _container->setObjectName(QStringLiteral("runWidgetSurface"));
        _container->setAttribute(Qt::WA_TransparentForMouseEvents);
        _container->setFocusPolicy(Qt::NoFocus);
    } else if (_container->parentWidget() != top) {
        _container->setParent(top);
    }
    _container->setGeometry(QRect(top == this ? QPoint(0, 0) : mapTo(top, QPoint(0, 0)), size()));
}

void ZTRunWidget::updateMode(const QWidget *leaving)
{
    if (!isVisible())
        return;
    const bool native = _surface && !isCoveredByWidgets(leaving);
    if (native) {
        placeContainer();
        if (!_container->isVisible()) {
            _container->show();
            _container->raise();
        }
    } else if (_container && _container->isVisible()) {
        _container->hide();
    }
    if (native != _native) {
        _native = native;
        // The native window's buffer is no longer what the swap shows.
        _composed = false;
        qDebug() << "ZTRunWidget::updateMode() native=" << native;
        requestRender();
    }
}

void ZTRunWidget::setDragImage(const ZTSprite &sprite, const QPointF &centre)
{
    _dragSprite = sprite;
    _dropAllowed = false;
    if (sprite.stimulus() && sprite.surface()) {
        const QSizeF size = sprite.targetRect().size();
        _dragRect = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
        _dropMarkRect.moveTopLeft(QPointF(_dragRect.right() - _dropMarkRect.width(),
                                          _dragRect.bottom() - _dropMarkRect.height()));
        _dragShown = true;
    } else {
        _dragShown = false;
    }
    requestRender();
}

void ZTRunWidget::moveDragImage(const QPointF &centre, bool dropAllowed)
{
    _dropAllowed = dropAllowed;
    const QPointF offset = _dropMarkRect.topLeft() - _dragRect.topLeft();
    _dragRect.moveCenter(centre);
    _dropMarkRect.moveTopLeft(_dragRect.topLeft() + offset);
    requestRender();
}

void ZTRunWidget::clearDragImage()
{
    _dragSprite = ZTSprite();
    _dragShown = false;
    requestRender();
}

void ZTRunWidget::setKeyboardFocusEnabled(bool enabled)
{
    if (enabled) {
        setFocusPolicy(Qt::WheelFocus);
        QWidget *focus = QApplication::focusWidget();
        if (!hasFocus() && (!focus || !parentWidget() || !parentWidget()->isAncestorOf(focus)))
            setFocus(Qt::OtherFocusReason);
    } else {
        setFocusPolicy(Qt::NoFocus);
        if (hasFocus())
            clearFocus();
    }
}

void ZTRunWidget::warmUp(const QList<ZTSurfaceRef> &surfaces)
{
    if (!_context || !_context->isValid())
        return;
    makeCurrent();
    if (!_blitter)
        return;
    // Into the window's buffer, never swapped: the next frame clears it.
    QOpenGLFunctions *functions = _context->functions();
    functions->glBindFramebuffer(GL_FRAMEBUFFER, _context->defaultFramebufferObject());
    functions->glEnable(GL_BLEND);
    functions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    _blitter->bind(GL_TEXTURE_2D);
    for (const ZTSurfaceRef &surface : surfaces) {
        if (!surface)
            continue;
        const QRect rect(0, 0, surface->width(), surface->height());
        ZTSprite(nullptr, surface, rect, rect, 0.0f, 1.0f).draw(nullptr, *_blitter, _viewport, _projection, _aspect);
    }
    _blitter->release();
    functions->glDisable(GL_BLEND);
    Graphics::checkOpenGLError(__LINE__, __FILE__);
}

QVariant ZTRunWidget::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    qDebug() << "::inputMethodQuery(" << query << ", " << argument << ")";
    return QWidget::inputMethodQuery(query);
}

QVariant ZTRunWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = QWidget::inputMethodQuery(query);
    qDebug() << "::inputMethodQuery(" << query << ") =>" << answer;
    return answer;
}

void ZTRunWidget::initializeGL()
{
    _initialized = true;
    Graphics::checkOpenGLError(__LINE__, __FILE__);
    _viewport = QRectF(0, 0, width(), height());
    _projection = Graphics::aspectProjection(_viewport, _aspect);
    _blitter = new QOpenGLTextureBlitter;
    _blitter->create();
    QOpenGLFunctions *functions = _context->functions();
    functions->glEnable(GL_BLEND);
    functions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    functions->glDisable(GL_DEPTH_TEST);
    setClearColor(functions, palette().color(backgroundRole()));
    const QWindow *native = window() ? window()->windowHandle() : nullptr;
    _devicePixelRatio = native && native->screen() ? native->screen()->devicePixelRatio() : 1.0;
    const QImage mark = dropMarkImage().mirrored(false, true);
    _dropTexture = uploadTexture(functions, mark);
    _dropMarkRect.setSize(QSizeF(mark.width() * _devicePixelRatio, mark.height() * _devicePixelRatio));
    Graphics::checkOpenGLError(__LINE__, __FILE__);
}

void ZTRunWidget::resizeGL(int width, int height)
{
    _viewport = QRectF(0, 0, width, height);
    _projection = Graphics::aspectProjection(_viewport, _aspect);
}

void ZTRunWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    resizeGL(width(), height());
    _pictureFbo.reset();
    updateMode();
}

void ZTRunWidget::paintGL(const QSize &pixels, ZTOpenGLFramebufferObject *target)
{
    QOpenGLFunctions *functions = _context->functions();
    functions->glViewport(0, 0, pixels.width(), pixels.height());
    const bool blit = _backbuffer && _backbuffer->framebufferObject();
    const int W = width();
    const int H = height();
    const double r = devicePixelRatioF();
    const int h = blit ? std::min(H, int(_backbuffer->height() / r)) : 0;
    const QRect into(0, int((H - h) * r), int(std::lround(W * r)), int(std::lround(h * r)));
    // The copy overwrites every pixel of a back buffer as large as the window: a clear of the
    // whole window first would cost as much again under a software rasteriser.
    if (!blit || into.top() > 0 || into.width() < pixels.width() || into.height() < pixels.height()) {
        setClearColor(functions, palette().color(backgroundRole()));
        functions->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (blit) {
        const QRect source(0, 0, _backbuffer->width(), int(h * r));
        // A null target is the context's default frame buffer: the window's.
        ZTOpenGLFramebufferObject::blitFramebuffer(target, into, _backbuffer->framebufferObject(), source,
                                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (!_animationList.isEmpty() || !_spriteList.isEmpty() || _dragShown) {
        functions->glEnable(GL_BLEND);
        functions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        _blitter->bind(GL_TEXTURE_2D);
        for (const ZTSprite &sprite : qAsConst(_animationList))
            sprite.draw(nullptr, *_blitter, _viewport, _projection, _aspect);
        for (const ZTSprite &sprite : qAsConst(_spriteList))
            sprite.draw(nullptr, *_blitter, _viewport, _projection, _aspect);
        if (_dragShown)
            drawDragImage();
        _blitter->release();
        functions->glDisable(GL_BLEND);
    }
    Graphics::checkOpenGLError(__LINE__, __FILE__);
}

void ZTRunWidget::renderToWindow()
{
    _renderPosted = false;
    if (!drawWindow(_composed))
        return;
    // The composed frame waits for its swap; what was shown stays until then.
    if (_composed)
        return;
    ++_paintCount;
    _context->swapBuffers(_surface);
    emit frameSwapped();
}

bool ZTRunWidget::drawWindow(bool finish)
{
    if (ZTRuntimeApplication::isPaused() || !isWindowShown() || !_surface->isExposed())
        return false;
    makeCurrent();
    if (QOpenGLContext::currentContext() != _context || !_blitter)
        return false;
    _context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, _context->defaultFramebufferObject());
    const qreal r = _surface->devicePixelRatio();
    paintGL(QSize(int(std::lround(_surface->width() * r)), int(std::lround(_surface->height() * r))), nullptr);
    // Composed ahead, the rasteriser's work is done before the swap is asked for.
    if (finish)
        _context->functions()->glFinish();
    return true;
}

bool ZTRunWidget::renderToPicture()
{
    makeCurrent();
    if (QOpenGLContext::currentContext() != _context || !_blitter)
        return false;
    const double r = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * r)), int(std::lround(height() * r)));
    if (pixels.isEmpty())
        return false;
    if (!_pictureFbo || _pictureFbo->size() != pixels)
        _pictureFbo = std::make_unique<ZTOpenGLFramebufferObject>(pixels);
    if (!_pictureFbo->isValid() || !_pictureFbo->bind())
        return false;
    paintGL(pixels, _pictureFbo.get());
    _picture = _pictureFbo->toImage();
    // The screen is opaque. The back buffer's alpha is what blending left there (below 1 at an
    // antialiased edge) and its colours are not premultiplied by it: read as a premultiplied
    // picture, such an edge overflowed into another colour on the screen and in captures.
    if (_picture.format() == QImage::Format_RGBA8888_Premultiplied)
        _picture.reinterpretAsFormat(QImage::Format_RGBX8888);
    else if (_picture.format() == QImage::Format_ARGB32_Premultiplied)
        _picture.reinterpretAsFormat(QImage::Format_RGB32);
    _picture.setDevicePixelRatio(r);
    _pictureFbo->release();
    return true;
}

QImage ZTRunWidget::grabFramebuffer()
{
    if (!renderToPicture())
        return QImage();
    return _picture;
}

void ZTRunWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (_native && _container && _container->isVisible() && _surface) {
        // The native window lies over this widget: it draws the frame.
        postRender();
        return;
    }
    bool drawn = false;
    if (!ZTRuntimeApplication::isPaused()) {
        drawn = renderToPicture();
        if (drawn)
            ++_paintCount;
    }
    QPainter painter(this);
    if (_picture.isNull())
        painter.fillRect(rect(), palette().color(backgroundRole()));
    else
        painter.drawImage(QPointF(0, 0), _picture);
    painter.end();
    if (drawn)
        emit frameSwapped();
}

void ZTRunWidget::drawDragImage()
{
    QOpenGLFunctions *functions = _context->functions();
    functions->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE);
    _blitter->setOpacity(_dropAllowed ? 0.85f : 0.5f);
    _dragSprite.drawInto(nullptr, *_blitter, _viewport, _projection, _aspect, _dragRect);
    _blitter->setOpacity(1.0f);
    if (_dropAllowed && _dropTexture) {
        const QRect mark = _dropMarkRect.toRect();
        const QMatrix4x4 transform = QOpenGLTextureBlitter::targetTransform(mark, _viewport.toRect());
        _blitter->blit(_dropTexture, transform, QOpenGLTextureBlitter::OriginBottomLeft);
    }
}

} // namespace zentrel
