// The OpenGL surface on which a monitor's frames appear; its context is the monitor's. Each
// paint draws the presented back buffer at the top, then the animation list, the sprite list
// and the drag image.
#pragma once

#include "graphics/ZTSprite.h"
#include "graphics/ZTSurface.h"

#include <QList>
#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QRectF>

#include <memory>

class QOpenGLTextureBlitter;

namespace zentrel {

class ZTRunWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit ZTRunWidget(QWidget *parent = nullptr);
    ~ZTRunWidget() override;

    // Stores the scene and repaints at once; true.
    bool presentScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                      QList<ZTSprite> sprites);
    void clearScene();
    void setDragImage(const ZTSprite &sprite, const QPointF &centre);
    void moveDragImage(const QPointF &centre, bool dropAllowed);
    void clearDragImage();
    void setKeyboardFocusEnabled(bool enabled);
    // Draws the surfaces once over the scene as the paint draws sprites, so that the first frame
    // with sprites does not pay for the drawing's first use; transparent ones change no pixel.
    void warmUp(const QList<ZTSurfaceRef> &surfaces);

    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    const ZTSurfaceFrameBufferRef &backbuffer() const { return _backbuffer; }
    const QList<ZTSprite> &animationList() const { return _animationList; }
    const QList<ZTSprite> &spriteList() const { return _spriteList; }
    bool isDragShown() const { return _dragShown; }
    const QRectF &dragRect() const { return _dragRect; }
    const QRectF &dropMarkRect() const { return _dropMarkRect; }
    // Paints that drew something (not skipped while paused); tests count them.
    int paintCount() const { return _paintCount; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void drawDragImage(QPainter *painter);

    QRectF _viewport;
    QMatrix4x4 _projection;
    double _aspect = 1.0;
    QOpenGLTextureBlitter *_blitter = nullptr;
    ZTSurfaceFrameBufferRef _backbuffer;
    QList<ZTSprite> _animationList;
    QList<ZTSprite> _spriteList;
    double _devicePixelRatio = 1.0;
    GLuint _dropTexture = 0; // of the widget's current context
    ZTSprite _dragSprite;
    QRectF _dragRect;
    QRectF _dropMarkRect;
    bool _dragShown = false;
    bool _dropAllowed = false;
    int _paintCount = 0;
};

} // namespace zentrel
