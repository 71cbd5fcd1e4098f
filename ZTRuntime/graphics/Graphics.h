// The display over Qt and OpenGL ES: one monitor per QScreen, each monitor in use drawing with
// its run widget's context.
#pragma once

#include "graphics/GraphicsBase.h"
#include "graphics/GraphicsImages.h"
#include "graphics/ZTSprite.h"
#include "graphics/ZTSurface.h"
#include "graphics/ZTSurfaceTable.h"
#include "graphics/ZTSurfaceVideo.h"

#include <QHash>
#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QAbstractVideoBuffer>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <QOpenGLWidget>

#include "app/ZTRunWidget.h"

#include <functional>
#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLDebugLogger;
class QOpenGLDebugMessage;
class QOpenGLFunctions;
class QOpenGLShaderProgram;
class QOpenGLTextureBlitter;
class QOpenGLWidget;
class QPainter;

inline uint qHash(const QSize &size, uint seed = 0) noexcept
{
    return qHash(qint64(size.width()) << 32 | quint32(size.height()), seed);
}

namespace zentrel {

inline qint64 pixelCount(const QSize &size) { return qint64(size.width()) * qint64(size.height()); }

class ZTFontBase;
class ZTTextControl;
struct BufferedGif;
struct ImageCache;

class Graphics : public QObject, public GraphicsBase
{
    Q_OBJECT

public:
    using MultisampleOptions = MultisampleOption;

    class MonitorInfo : public GraphicsBase::MonitorInfoBase
    {
    public:
        MonitorInfo(QScreen *screen, int index);
        ~MonitorInfo() override;

        bool isPresent() const override { return !_screen.isNull(); }
        void updateScreenSize();
        bool makeCurrent();
        // Drops the OpenGL state; the monitor is no longer in use.
        void release();
        // Size in device pixels; null after a code-123 report. A plain surface may take another
        // texture format than RGBA (the back buffer's).
        ZTSurfaceFrameBufferRef createFramebufferSurface(const QSize &size, double scale,
                                                         MultisampleOptions options,
                                                         GLenum internalFormat = GL_RGBA);
        // A 4-sample buffer with depth and stencil; SharedMultisample reuses a live one of the
        // same size (the table holds weak references only).
        std::shared_ptr<ZTOpenGLFramebufferObject> multisampleFramebufferObject(const QSize &size, double scale,
                                                                                MultisampleOptions options);
        // Makes the context current, clears the back buffer and sets its changed mark.
        bool clearBackbuffer(const QColor &color);
        // The context is current already; no mark.
        bool clearFramebuffer(const ZTSurfaceFrameBufferRef &surface, const QColor &color);
        // Each of left, top, width and height times screenScale, halves toward +infinity.
        QRect toDevicePixels(const QRect &rect) const;

        QHash<QSize, std::weak_ptr<ZTOpenGLFramebufferObject>> _sharedMultisampleFBOs;
        // Guarded: Qt deletes a screen that is unplugged.
        QPointer<QScreen> _screen;
        QSize _maxImageSize = QSize(-1, -1);
        int _index;
        QPointer<ZTRunWidget> _openGLTarget;
        QOpenGLContext *_context = nullptr;
        QOpenGLFunctions *_functions = nullptr;
        QOpenGLDebugLogger *_debugLogger = nullptr;
        QOpenGLTextureBlitter *_textureBlitter = nullptr;
        ZTSurfaceFrameBufferRef _backbuffer;
        quint64 _backbufferHandle = 0;
        QList<ZTSprite> _animationList;
        QList<ZTSprite> _spriteList;
        // Scratch of the text paths, kept with the paint engines they hold: the measuring
        // painter's device, the opaque text's picture and its rows in texture order.
        QImage _measureDevice;
        QImage _textPicture;
        std::vector<uchar> _textRows;
    };

    Graphics();
    ~Graphics() override;

    // The display as a Graphics; never creates it.
    static Graphics *instance();
    static bool setDefaultSurfaceFormat();

    bool initialize() override;
    bool discoverMonitors();
    bool initializeLayoutRects(int monitor) override;
    bool updateWindow(int monitor, MonitorInfo *record, int &width, int &height);
    bool prepareMonitors() override;
    void reset() override;
    void releaseRunResources() override;
    void resetLayoutSettings() override;
    bool hasHardwareKeyboard() const override { return _hardwareKeyboard; }
    int videoSyncMode() const override;
    bool isFrameDue() override;
    void setScenePending() override;
    bool waitForVerticalBlank() override;
    bool lastVerticalBlank(qint64 &msc, MonotonicTime &time) const override;
    qint64 blankAfter(MonotonicTime time) const override;
    MonotonicTime blankTime(qint64 msc) const override;
    MonotonicTime lastSwapTime() const override;

    QScreen *screen(int monitor) const;
    MonitorInfo *monitorRecord(int monitor) const;
    static int responseViewHeight();
    const QRect &desktopUnion() const { return _desktopRect; }

    // OpenGL set-up.
    bool prepareOpenGL(MonitorInfo *record, int monitor);
    // Draws once what a run's frames draw, changing no pixel, so that the first frame does not
    // pay for the drawing's first use (GraphicsWarmUp.cpp). The monitor is prepared. False when
    // it could not draw.
    bool warmUpMonitor(MonitorInfo *record, int monitor);
    bool warmUpSurfaces(MonitorInfo *record, int monitor, const QSize &size);
    QOpenGLContext *monitorContext(int monitor) const;
    static QMatrix4x4 aspectProjection(const QRectF &rect, double &aspect);
    // Tests: replaces the two texture-unit limits read from GL (vertex, fragment); -1 reads GL.
    static void setTextureUnitLimitsOverride(int vertexUnits, int textureUnits);

    // GL errors, frame-buffer states and the diagnostics block.
    static QString glErrorName(unsigned code);
    static QString framebufferStatusText(unsigned target);
    static QString framebufferStatusReport();
    // Reads codes from the source until 0, GL_CONTEXT_LOST (named once) or 64 codes; returns
    // the "name\n" list. A GL_OUT_OF_MEMORY first writes the diagnostics block.
    static QString collectOpenGLErrors(const std::function<unsigned()> &readError);
    static void reportOpenGLError(const QString &text, int line, const char *file,
                                  const QString &function, int code);
    static void reportOpenGLWarning(const QString &text, int line, const char *file,
                                    const QString &function, int code);
    static void reportShaderProgramError(QOpenGLShaderProgram *program, const QString &text,
                                         int line, const char *file, const QString &function);
    static bool checkOpenGLError(int line, const char *file, const QString &function = QString());
    static void clearOpenGLErrors();
    void logDiagnostics(const QString &titleSuffix) const;

    // The surface table. Other parts enter their surfaces with addSurface (a new handle, never
    // reused) and look them up with surface / frameBufferSurface from any thread.
    quint64 addSurface(const ZTSurfaceRef &surface);
    ZTSurfaceRef surface(quint64 handle) const { return _surfaces.find(handle); }
    ZTSurfaceFrameBufferRef frameBufferSurface(quint64 handle) const;
    int surfaceCount() const { return _surfaces.size(); }
    bool createFramebufferSurface(const QSize &size, quint64 &handle, void *unused, int monitor,
                                  int multisample) override;
    bool releaseSurface(quint64 handle) override;
    bool createBitmapSurface(const QString &path, const QSize &size, bool keyed, const ZTColor &keyColor,
                             quint64 &handle, void *companion, int monitor) override;
    bool createShapeSurface(const QSize &size, int shape, const ZTColor &fill, const ZTColor &background,
                            quint64 &handle, void *companion, int monitor) override;
    // The shape of a logical size on the monitor as a static texture; null on failure.
    static ZTSurfaceRef createShapeSurface(const QSize &size, int shape, const QColor &fill,
                                           const QColor &background, MonitorInfo *record);
    // The frame buffer's texture, with linear filters and clamped edges, as a static texture of
    // the monitor; the frame buffer keeps no texture. The context must be current.
    static ZTSurfaceRef takeStaticTexture(MonitorInfo *record, ZTOpenGLFramebufferObject &framebuffer);
    bool fillSurface(quint64 handle, const ZTColor &color, int monitor) override;
    bool fillSurfaceRect(quint64 handle, const QRect &rect, const ZTColor &color, int monitor,
                         bool blend) override;
    bool clearScreen(const ZTColor &color, int monitor) override;

    // Staging and the flip.
    bool stage(const QRect &target, quint64 surface, const QRect &source, double rotation, double scale,
               bool colorKeyed, quint64 targetSurface, int monitor, int motionKind,
               VisualStimulus *stimulus) override;
    bool stageAnimation(const QRect &target, const ZTSurfaceRef &surface, const QRect &source, float rotation,
                        float scale, VisualStimulus *stimulus, MonitorInfo *record);
    bool stageSprite(const QRect &target, const ZTSurfaceRef &surface, const QRect &source, float rotation,
                     float scale, VisualStimulus *stimulus, MonitorInfo *record);
    bool contextDrawContext(const ZTSurfaceFrameBufferRef &target, const QRect &targetRect,
                            const ZTSurfaceRef &surface, const QRect &source, float rotation, float scale,
                            int monitor);
    ZTSprite findSprite(VisualStimulus *stimulus, int monitor) const;
    VisualStimulus *dropSourceAt(const QPoint &point, int monitor) const override;
    VisualStimulus *randomDropTarget(VisualStimulus *target) override;
    bool unstageSurface(quint64 handle, int listKind, VisualStimulus *stimulus) override;
    bool flip(int changeFlags) override;
    bool compose(int changeFlags) override;
    void clearActiveAnimations() override;
    bool removeActiveAnimation(VisualStimulus *stimulus) override;
    bool removeSprite(VisualStimulus *stimulus) override;
    void clearSprites() override;

    // Text, shapes and fills (GraphicsText.cpp, GraphicsShapes.cpp). Rectangles are logical
    // pixels; the surface handle 0 draws into the monitor's back buffer.
    bool stageText(const QString &text, const ZTColor &color, const ZTColor &background,
                   bool transparent, int alignment, const ZTFontBase &font, const QRect &rect,
                   const QRect *optionalRect, bool rightToLeft, quint64 surface, int monitor);
    bool stageText(ZTTextControl &control, const ZTColor &color, const ZTColor &background,
                   bool transparent, const QRect &rect, const QRect *optionalRect,
                   quint64 surface, int monitor);
    // size: in the box the text may use, out the size it needs.
    bool textExtent(const QString &text, const ZTFontBase &font, int alignment, QSize &size,
                    int monitor) override;
    bool fillRect(const QRect &rect, float rotation, float scale, const ZTColor &color,
                  int monitor, bool blend) override;
    static bool measureFormattedText(QPainter *painter, const QString &text, const QFont &font,
                                     int alignment, QSize &size);
    static bool drawFormattedText(QPainter *painter, const QRect &rect, const QString &text,
                                  const QColor &color, const QFont &font, int alignment,
                                  bool rightToLeft);
    // Rotation and scale turn and grow the rectangle (device pixels) about its centre.
    static bool fillSolidRect(ZTOpenGLFramebufferObject *target, const QRect &rect,
                              float rotation, float scale, const QColor &color, bool blend);
    // The same into a frame-buffer surface's drawing target, which is then marked dirty.
    static bool contextFillSolidRect(const ZTSurfaceFrameBufferRef &surface, const QRect &rect,
                                     float rotation, float scale, const QColor &color, bool blend);
    // The frame buffer holding a circle (0), rectangle (1, any other value) or triangle (2) of
    // pixelSize in device pixels, null on failure (reported). The context must be current.
    static std::unique_ptr<ZTOpenGLFramebufferObject>
    renderShape(MonitorInfo *record, const QSize &pixelSize, int shape, const QColor &fill,
                const QColor &background);
    // Into the bound frame buffer over the current viewport; false when the program fails.
    static bool drawTriangle(MonitorInfo *record, const QMatrix4x4 &matrix, const QColor &color);
    // Pixel size of a logical size: each dimension times the ratio, halves upward.
    static QSize toPixelSize(const QSize &size, double ratio);

    // Images (GraphicsImages.cpp). Keys: the path, "%1-%2" for GIF frame n, "%1-t-%2" for a
    // colour-keyed variant; the first image stored under a key stays.
    bool bufferImage(const QString &path, const MediaRequest &request, bool wait) override;
    bool bufferAnimatedGif(const QString &path, const MediaRequest &request) override;
    bool cachedImage(const QString &path, QImage &image) const override;
    bool cachedPixmap(const QString &path, QPixmap &pixmap) const override;
    bool cachedImageSize(const QString &path, QSize &size) const override;
    bool applyTransparentColorKey(const QString &path, const ZTColor &color) override;
    bool applyTransparentColorKey(const QString &path, const QColor &color);
    std::shared_ptr<BufferedGif> findBufferedGif(const QString &path) const;
    bool readBufferedImage(const QString &path, const QByteArray &bytes, const MediaRequest &request);
    bool readBufferedGif(const QString &path, const QByteArray &bytes, const MediaRequest &request);
    bool cacheGifFrame(const QString &key, const QImage &image);
    // The cached image (or its colour-keyed variant) scaled smoothly into a frame buffer of
    // pixelSize over transparent black; null on failure (reported). The context must be current.
    std::unique_ptr<ZTOpenGLFramebufferObject> renderBitmap(const QString &path,
                                                            const QSize &pixelSize, bool keyed,
                                                            const ZTColor &keyColor);
    // The image scaled smoothly into a new frame buffer of pixelSize, as renderBitmap draws it.
    static std::unique_ptr<ZTOpenGLFramebufferObject> renderImage(const QImage &image, const QSize &pixelSize);
    // Remote pictures are read again for a new script.
    void dropRemoteImages();
    static QString transparentPath(const QString &path, const QColor &color);
    static QImage makeColorTransparent(const QImage &image, const QColor &color);

    // Video surfaces (GraphicsVideo.cpp). Handles are surface-table ids; setVideoFrame may be
    // called on any thread, everything else on the GUI thread.
    // GUI thread only: the per-handle-type cache is read and filled without a lock.
    static QList<QVideoFrame::PixelFormat> supportedVideoPixelFormats(QAbstractVideoBuffer::HandleType handleType);
    // The handle is written and the surface registered only on success.
    bool createVideoSurface(const QVideoSurfaceFormat &format, quint64 &handle, void *unused, int monitor);
    bool isVideoFormatCompatible(const QVideoSurfaceFormat &format, quint64 handle) const;
    QVideoSurfaceFormat videoSurfaceFormat(quint64 handle) const;
    bool setVideoFrame(const QVideoFrame &frame, quint64 handle);
    bool updateVideoSurface(quint64 handle, int monitor);
    std::shared_ptr<ZTSurfaceVideo> videoSurface(quint64 handle) const;

    // Bitmap writing and drag images (GraphicsCapture.cpp). The rectangle is in device pixels.
    bool writeBitmap(const ZTSurfaceFrameBufferRef &surface, const QString &key, const QRect &rect);
    bool writeBitmap(const QString &key, quint64 handle, const QRect &rect, bool flag, const ZTColor &color,
                     int monitor) override;
    // The topmost sprite of the stimulus read back; null when it is not staged on the monitor.
    QImage dragImage(VisualStimulus *stimulus, int monitor);

public slots:
    void handleOpenGLDebugMessage(const QOpenGLDebugMessage &message);

private:
    QRect _desktopRect;
    HandleTable<ZTSurfaceBase> _surfaces;
    // Made on first use (GraphicsImages.cpp); shared_ptr so this header needs no definition.
    ImageCache &imageCache() const;
    mutable std::shared_ptr<ImageCache> _imageCache;
    bool _hardwareKeyboard = true;
};

} // namespace zentrel
