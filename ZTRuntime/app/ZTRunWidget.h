// The OpenGL surface on which a monitor's frames appear; its context is the monitor's. Each
// paint draws the presented back buffer at the top, then the animation list, the sprite list
// and the drag image.
//
// The frames go straight into a native OpenGL window laid over the widget (a child of the
// top-level's window, so that no widget of the run window turns native) and are swapped there;
// Qt composes nothing. A native window covers every widget drawn beneath it, so while another
// widget of the run window is shown over the run widget (a question, a survey page, the Close
// bar) the native window is hidden and the frames are drawn off screen, read back and painted
// as the widget's picture, under those widgets as before; so they are inside a scroll view.
//
// A frame may be composed ahead of its swap: drawn and finished in the native window's buffer,
// so that at its blank only the swap is left to do. Until that swap the screen keeps the frame
// before; an expose or update in between draws the composed scene again, unswapped.
#pragma once

#include "graphics/ZTSprite.h"
#include "graphics/ZTSurface.h"

#include <QImage>
#include <QList>
#include <QMatrix4x4>
#include <QPointer>
#include <QRectF>
#include <QSurfaceFormat>
#include <QWidget>
#include <qopengl.h>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLTextureBlitter;
class QWindow;

namespace zentrel {

class ZTOpenGLFramebufferObject;
class ZTRunSurface;

class ZTRunWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZTRunWidget(QWidget *parent = nullptr);
    ~ZTRunWidget() override;

    // Stores the scene and repaints at once; true.
    bool presentScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                      QList<ZTSprite> sprites);
    // Stores the scene and draws it into the native window's buffer, finished, not swapped; true
    // when it was drawn. While the frames are painted as the widget's picture (or the window is
    // not shown) nothing is drawn or stored: false, and the flip presents the scene as before.
    bool composeScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                      QList<ZTSprite> sprites);
    // Swaps the composed scene; with none composed (or the window gone since), presents the
    // stored scene as presentScene does. True.
    bool swapScene();
    bool isComposed() const { return _composed; }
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

    // The monitor's context, current on the native window.
    QOpenGLContext *context() const { return _context; }
    void makeCurrent();
    void doneCurrent();
    // The frame buffer a paint draws into while the context is current: the window's own.
    GLuint defaultFramebufferObject() const;
    QSurfaceFormat format() const;
    // The scene as a paint draws it, composed off screen at the widget's size in device pixels.
    QImage grabFramebuffer();
    // The native window the frames are swapped on; it renders on each update request.
    QWindow *surfaceWindow() const;
    // True while the frames go to the native window, false while widgets over the run widget
    // have them painted as the widget's picture.
    bool isNative() const { return _native; }

    const ZTSurfaceFrameBufferRef &backbuffer() const { return _backbuffer; }
    const QList<ZTSprite> &animationList() const { return _animationList; }
    const QList<ZTSprite> &spriteList() const { return _spriteList; }
    bool isDragShown() const { return _dragShown; }
    const QRectF &dragRect() const { return _dragRect; }
    const QRectF &dropMarkRect() const { return _dropMarkRect; }
    // Paints that drew something (not skipped while paused); tests count them.
    int paintCount() const { return _paintCount; }

signals:
    // A frame was swapped on the native window, or painted and flushed as the widget's picture.
    void frameSwapped();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ZTRunSurface;

    void initializeGL();
    void resizeGL(int width, int height);
    // Clear, back buffer, animations, sprites and drag image into the bound frame buffer of the
    // size in device pixels: the target's, or with none the window's.
    void paintGL(const QSize &pixels, ZTOpenGLFramebufferObject *target);
    void drawDragImage();
    // The native window's frame: drawn and swapped; while a frame is composed, drawn only.
    void renderToWindow();
    // The stored scene into the native window's buffer, finished on request; false when the
    // window cannot show it.
    bool drawWindow(bool finish);
    bool isWindowShown() const;
    void storeScene(const ZTSurfaceFrameBufferRef &backbuffer, QList<ZTSprite> animations,
                    QList<ZTSprite> sprites);
    void showStoredScene();
    // The frame drawn off screen and read back into _picture; false when nothing was drawn.
    bool renderToPicture();
    void requestRender();
    void postRender();
    // Native window or picture, by whether a widget of the run window lies over this one.
    void updateMode(const QWidget *leaving = nullptr);
    bool isCoveredByWidgets(const QWidget *leaving) const;
    void placeContainer();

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

    QOpenGLContext *_context = nullptr;
    // Owned by _container once that exists; the container may go first, with the run window.
    QPointer<ZTRunSurface> _surface;
    // Where the context is made current once the native window is gone.
    std::unique_ptr<QOffscreenSurface> _spareSurface;
    QPointer<QWidget> _container;
    std::unique_ptr<ZTOpenGLFramebufferObject> _pictureFbo;
    QImage _picture;
    bool _initialized = false;
    bool _native = true;
    bool _renderPosted = false;
    // The window's buffer holds the stored scene, drawn and awaiting its swap.
    bool _composed = false;
};

} // namespace zentrel
