// First form: surfaces beyond the back buffer, staging, the flip, images, shapes, text and
// capture are still missing.
// The display over Qt and OpenGL ES: one monitor per QScreen, each monitor in use drawing with
// its run widget's context.
#pragma once

#include "GraphicsBase.h"
#include "qt/ZTSurfaceFrameBuffer.h"

#include <QHash>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>

#include <QOpenGLWidget>

#include <functional>
#include <memory>

class QOpenGLContext;
class QOpenGLDebugLogger;
class QOpenGLDebugMessage;
class QOpenGLFunctions;
class QOpenGLShaderProgram;
class QOpenGLTextureBlitter;
class QOpenGLWidget;

inline uint qHash(const QSize &size, uint seed = 0) noexcept
{
    return qHash(qint64(size.width()) << 32 | quint32(size.height()), seed);
}

namespace zentrel {

class Graphics : public QObject, public GraphicsBase
{
    Q_OBJECT

public:
    enum MultisampleOptions { NoMultisample = 0, Multisample = 1, SharedMultisample = 2 };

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
        // First form: only NoMultisample surfaces.
        ZTSurfaceFrameBufferRef createFramebufferSurface(const QSize &size, double scale,
                                                         MultisampleOptions options);
        // First form: bind, clear black, release.
        bool clearBackbuffer();

        QHash<QSize, std::weak_ptr<ZTOpenGLFramebufferObject>> _sharedMultisampleFBOs;
        // Guarded: Qt deletes a screen that is unplugged.
        QPointer<QScreen> _screen;
        QSize _maxImageSize = QSize(-1, -1);
        int _index;
        QRect subScreenRect;
        QPointer<QOpenGLWidget> _openGLTarget;
        QOpenGLContext *_context = nullptr;
        QOpenGLFunctions *_functions = nullptr;
        QOpenGLDebugLogger *_debugLogger = nullptr;
        QOpenGLTextureBlitter *_textureBlitter = nullptr;
        ZTSurfaceFrameBufferRef _backbuffer;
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
    void resetLayoutSettings() override;
    const QRect &screenRect(int monitor) const override;
    bool hasHardwareKeyboard() const override { return _hardwareKeyboard; }
    int videoSyncMode() const override;

    QScreen *screen(int monitor) const;
    MonitorInfo *monitorRecord(int monitor) const;
    static int responseViewHeight();
    const QRect &desktopUnion() const { return _desktopRect; }

    // OpenGL set-up.
    bool prepareOpenGL(MonitorInfo *record, int monitor);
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

    // The surface table: handle (the surface's address) to surface.
    quint64 addSurface(const ZTSurfaceRef &surface);
    bool releaseSurface(quint64 handle);
    int surfaceCount() const { return _surfaces.size(); }

public slots:
    void handleOpenGLDebugMessage(const QOpenGLDebugMessage &message);

private:
    QRect _desktopRect;
    QHash<quint64, ZTSurfaceRef> _surfaces;
    bool _hardwareKeyboard = true;
};

} // namespace zentrel
