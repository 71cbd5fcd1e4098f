#include "app/ZTRunWidget.h"

#include "script/RuntimeResources.h"

#include "app/ZTRuntimeApplication.h"
#include "graphics/Graphics.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QDebug>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zentrel {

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

ZTRunWidget::ZTRunWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    format.setSwapInterval(1);
    setFormat(format);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText
                        | Qt::ImhNoEditMenu | Qt::ImhNoTextHandles);
}

ZTRunWidget::~ZTRunWidget()
{
    if (context()) {
        makeCurrent();
        if (_blitter)
            _blitter->destroy();
        if (_dropTexture)
            context()->functions()->glDeleteTextures(1, &_dropTexture);
        _dropTexture = 0;
        _backbuffer.reset();
        _animationList.clear();
        _spriteList.clear();
        _dragSprite = ZTSprite();
        doneCurrent();
    }
    delete _blitter;
}

bool ZTRunWidget::presentScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                               QList<ZTSprite> sprites)
{
    _backbuffer = backbuffer;
    if (!_animationList.isSharedWith(animations))
        _animationList = animations;
    if (!_spriteList.isSharedWith(sprites))
        _spriteList = sprites;
    repaint();
    // Within a period of its last composition Qt turns a repaint into an update request posted at
    // low priority: the frame would be swapped whenever the event loop next came round, not now.
    if (QWidget *top = window())
        QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    return true;
}

void ZTRunWidget::clearScene()
{
    _backbuffer.reset();
    _animationList.clear();
    _spriteList.clear();
    update();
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
    update();
}

void ZTRunWidget::moveDragImage(const QPointF &centre, bool dropAllowed)
{
    _dropAllowed = dropAllowed;
    const QPointF offset = _dropMarkRect.topLeft() - _dragRect.topLeft();
    _dragRect.moveCenter(centre);
    _dropMarkRect.moveTopLeft(_dragRect.topLeft() + offset);
    update();
}

void ZTRunWidget::clearDragImage()
{
    _dragSprite = ZTSprite();
    _dragShown = false;
    update();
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
    if (!_blitter || !context())
        return;
    makeCurrent();
    if (defaultFramebufferObject() == 0)
        return;
    QOpenGLFunctions *functions = context()->functions();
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
    return QOpenGLWidget::inputMethodQuery(query);
}

QVariant ZTRunWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = QOpenGLWidget::inputMethodQuery(query);
    qDebug() << "::inputMethodQuery(" << query << ") =>" << answer;
    return answer;
}

void ZTRunWidget::initializeGL()
{
    Graphics::checkOpenGLError(__LINE__, __FILE__);
    _viewport = QRectF(0, 0, width(), height());
    _projection = Graphics::aspectProjection(_viewport, _aspect);
    // A move to another window brings a new context and a second call: the old context's
    // objects are gone with it.
    delete _blitter;
    _dropTexture = 0;
    _blitter = new QOpenGLTextureBlitter;
    _blitter->create();
    QOpenGLFunctions *functions = context()->functions();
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

void ZTRunWidget::paintGL()
{
    if (ZTRuntimeApplication::isPaused())
        return;
    ++_paintCount;
    QPainter painter(this);
    painter.beginNativePainting();
    QOpenGLFunctions *functions = context()->functions();
    setClearColor(functions, palette().color(backgroundRole()));
    functions->glClear(GL_COLOR_BUFFER_BIT);
    if (_backbuffer && _backbuffer->framebufferObject()) {
        const int W = width();
        const int H = height();
        const double r = devicePixelRatioF();
        const int bw = _backbuffer->width();
        const int bh = _backbuffer->height();
        const int h = std::min(H, int(bh / r));
        const QRect target(0, int((H - h) * r), int(std::lround(W * r)), int(std::lround(h * r)));
        const QRect source(0, 0, bw, int(h * r));
        // A null target is the context's default frame buffer: the widget's during a paint.
        ZTOpenGLFramebufferObject::blitFramebuffer(nullptr, target, _backbuffer->framebufferObject(), source,
                                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (!_animationList.isEmpty() || !_spriteList.isEmpty() || _dragShown) {
        functions->glEnable(GL_BLEND);
        functions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        _blitter->bind(GL_TEXTURE_2D);
        for (const ZTSprite &sprite : qAsConst(_animationList))
            sprite.draw(&painter, *_blitter, _viewport, _projection, _aspect);
        for (const ZTSprite &sprite : qAsConst(_spriteList))
            sprite.draw(&painter, *_blitter, _viewport, _projection, _aspect);
        if (_dragShown)
            drawDragImage(&painter);
        _blitter->release();
        functions->glDisable(GL_BLEND);
    }
    painter.endNativePainting();
    painter.end();
    Graphics::checkOpenGLError(__LINE__, __FILE__);
}

void ZTRunWidget::drawDragImage(QPainter *painter)
{
    QOpenGLFunctions *functions = context()->functions();
    functions->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE);
    _blitter->setOpacity(_dropAllowed ? 0.85f : 0.5f);
    _dragSprite.drawInto(painter, *_blitter, _viewport, _projection, _aspect, _dragRect);
    _blitter->setOpacity(1.0f);
    if (_dropAllowed && _dropTexture) {
        const QRect mark = _dropMarkRect.toRect();
        const QMatrix4x4 transform = QOpenGLTextureBlitter::targetTransform(mark, _viewport.toRect());
        _blitter->blit(_dropTexture, transform, QOpenGLTextureBlitter::OriginBottomLeft);
    }
}

} // namespace zentrel
