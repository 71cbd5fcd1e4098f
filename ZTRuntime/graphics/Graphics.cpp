/*
 * Shows a script's stimuli on its monitors through OpenGL. discoverMonitors makes a record for
 * each screen, and prepareMonitors gives the used ones a widget, context, blitter and back buffer.
 * stage then draws a surface into a back buffer or another surface, or puts it on the record's
 * animation or sprite list, and flip presents all three, either at once or by swapping what
 * compose prepared. Surfaces are shared by handle through _surfaces, and change flags on the
 * records let flip and compose skip idle monitors. GL work needs the record's own context, so
 * makeCurrent comes before it.
 */
#include "graphics/Graphics.h"

#include "graphics/GLConstants.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/GraphicsSync.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"
#include "app/ZTRunWidget.h"
#include "stimuli/VisualStimulus.h"
#include "values/RandomGenerator.h"
#include "app/ZTResponseWidget.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLDebugMessage>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QOpenGLShaderProgram>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <atomic>
#include <cmath>
#include <typeinfo>

namespace zentrel {

namespace {

constexpr unsigned kOutOfMemory = 0x0505;
constexpr unsigned kInvalidFramebufferOperation = 0x0506;
// Bounds the loops that empty the error queue, in case a context keeps answering with a code.
constexpr int kMaxCollectedErrors = 64;
constexpr GLenum kMaxVertexTextureImageUnits = 0x8B4C;
constexpr GLenum kMaxTextureImageUnits = 0x8872;

// A negative value leaves the driver's answer alone; zero or more replaces it in prepareOpenGL.
int vertexUnitsOverride = -1;
int textureUnitsOverride = -1;

struct StatusText
{
    GLenum status;
    const char *text;
};

const StatusText kStatusTexts[] = {
    {0, "GL_NO_ERROR: No Error."},
    {0x8CD5, "GL_FRAMEBUFFER_COMPLETE: Framebuffer Complete."},
    {0x8CD6, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: Framebuffer incomplete attachment."},
    {0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: Framebuffer incomplete, missing attachment."},
    {0x8CD9, "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: Framebuffer incomplete, attached images must have same dimensions."},
    {0x8CDD, "GL_FRAMEBUFFER_UNSUPPORTED: Unsupported framebuffer format."},
};

bool isFiftyNine(double rate)
{
    const double d = std::fabs(rate - 59.0);
    return rate == 59.0 || (d < 1.0 && d / (std::fabs(rate) + 59.0) < 1e-6);
}

QString locationText(const QString &function, const char *file, int line, const QString &errors)
{
    const QString prefix = function.isEmpty() ? QString() : QStringLiteral("Function %1, ").arg(function);
    // Only the file name is shown, without the directories that __FILE__ may carry.
    const QString name = QFileInfo(QString::fromUtf8(file)).fileName();
    if (errors.isEmpty())
        return QStringLiteral("%1File %2, Line %3").arg(prefix, name).arg(line);
    return QStringLiteral("%1File %2, Line %3\nGL Error Codes: %4").arg(prefix, name).arg(line).arg(errors);
}

// Codes from the current context's queue; 0 without a context.
QString collectCurrentErrors()
{
    // Reading takes the codes out of the queue, so an error put into one message is not reported
    // again by the next check.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *functions = context ? context->functions() : nullptr;
    if (!functions)
        return QString();
    return Graphics::collectOpenGLErrors([functions] { return unsigned(functions->glGetError()); });
}

// The particular kinds are asked before the general one: a multisample surface is also held as a
// frame-buffer surface. logDiagnostics counts in the same order.
QString surfaceKind(const ZTSurfaceBase &surface)
{
    if (surface.isVideo())
        return QStringLiteral("Video FBO");
    if (surface.isMultisample())
        return QStringLiteral("Multisample FBO");
    if (surface.isFrameBuffer())
        return QStringLiteral("FBO");
    return QStringLiteral("Simple");
}

// Finds the window whose screen becomes monitor 0 in discoverMonitors. A splash window comes
// first, after a wait for it to be exposed; then the active window, popup or modal widget.
QWidget *referenceWidget()
{
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance()) {
        if (QWidget *splash = app->splashWindow()) {
            waitForWindowExposed(splash, 1000);
            return splash;
        }
    }
    // The widget look-ups below belong to QApplication, so a program with only a QGuiApplication
    // gets null and the primary screen decides.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget *widget = QApplication::activeWindow())
        return widget;
    if (QWidget *widget = QApplication::activePopupWidget())
        return widget;
    return QApplication::activeModalWidget();
}

} // namespace

// ---- Monitor records ----

namespace {

// Plain frame-buffer surfaces that were released while nothing else showed them, kept per
// monitor record for the next surface of their size: making a frame buffer costs more than the
// text a script draws into it. 32 MiB of idle textures per monitor at most. The surfaces belong
// to the context that was current when they were kept; only that context takes them again.
constexpr qint64 kSparePixelLimit = 8 * 1024 * 1024;

// The field pixels is the sum over the list and must change with every surface added or taken, as
// the limit is tested against it. The context stays null until the first surface is kept, and
// contextWatch is cut when the list is dropped.
struct SpareSurfaces
{
    std::vector<ZTSurfaceFrameBufferRef> surfaces;
    qint64 pixels = 0;
    QOpenGLContext *context = nullptr;
    QMetaObject::Connection contextWatch;
};

// Keyed by the record's address, so a record has to drop its entry before it dies; release, which
// the destructor calls, does that.
QHash<const Graphics::MonitorInfo *, SpareSurfaces> &spareSurfaces()
{
    static QHash<const Graphics::MonitorInfo *, SpareSurfaces> table;
    return table;
}

// Empties the record's list. With the list's context current the GL objects are deleted;
// otherwise their names mean nothing (the context is gone, or another one would take the
// deletes) and are forgotten; the frame buffers' own guards follow their context themselves.
void dropSpareSurfaces(const Graphics::MonitorInfo *record)
{
    auto found = spareSurfaces().find(record);
    if (found == spareSurfaces().end())
        return;
    // The list leaves the table before its surfaces die at the end of the function, so the table
    // holds no half-emptied entry meanwhile.
    SpareSurfaces spares = std::move(*found);
    spareSurfaces().erase(found);
    QObject::disconnect(spares.contextWatch);
    if (!spares.context || QOpenGLContext::currentContext() != spares.context) {
        for (const ZTSurfaceFrameBufferRef &surface : spares.surfaces)
            surface->textureData()->_name = 0;
    }
}

// A buffer of transparent black pixels, at least the count given; it only grows.
const uchar *zeroPixels(qint64 pixels)
{
    // Four bytes a pixel: 1920 by 1080 needs 8,294,400. The pointer is good until a larger request
    // makes the buffer grow.
    static std::vector<uchar> zeros;
    if (qint64(zeros.size()) < pixels * 4)
        zeros.assign(size_t(pixels) * 4, 0);
    return zeros.data();
}

// The record's context must be current. The surface comes back as a new one would: transparent
// black (written, not cleared: on a software renderer a clear is a rasterizer pass), nearest
// filters, clamped edges.
ZTSurfaceFrameBufferRef takeSpareSurface(const Graphics::MonitorInfo *record, const QSize &size, double scale)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *gl = context ? context->functions() : nullptr;
    auto found = spareSurfaces().find(record);
    if (!gl || found == spareSurfaces().end())
        return nullptr;
    // A list from another context is of no use to this one, so the whole of it goes rather than a
    // single surface.
    if (found->context != context) {
        dropSpareSurfaces(record);
        return nullptr;
    }
    std::vector<ZTSurfaceFrameBufferRef> &list = found->surfaces;
    for (auto it = list.begin(); it != list.end(); ++it) {
        ZTOpenGLFramebufferObject *object = (*it)->framebufferObject();
        // Size and scale must match exactly; a larger spare is not cut down to fit.
        if (object->size() != size || (*it)->devicePixelRatio() != scale)
            continue;
        // The reference is moved out before the erase, which keeps the surface, and with it the
        // object pointer, alive for the checks below.
        ZTSurfaceFrameBufferRef surface = std::move(*it);
        list.erase(it);
        found->pixels -= pixelCount(size);
        // The frame buffer and the surface's texture no longer belong together. The texture name
        // is forgotten, as in dropSpareSurfaces, and the null answer makes the caller build a new
        // surface.
        if (!object->isValid() || surface->textureId() != object->texture()) {
            surface->textureData()->_name = 0;
            return nullptr;
        }
        gl->glBindTexture(GL_TEXTURE_2D, surface->textureId());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                            zeroPixels(pixelCount(size)));
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        return surface;
    }
    return nullptr;
}

// Keeps the surface when it is a plain frame buffer of the record's monitor that nobody else
// holds (the caller's reference is the only one, and no sprite has its texture). The record's
// context must be current.
void keepSpareSurface(const Graphics::MonitorInfo *record, const ZTSurfaceRef &surface)
{
    // The caller's pointer comes by reference and so adds no count of its own. The exact type is
    // compared because a derived surface, such as the multisample one, must not come back later as
    // a plain one.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || surface.use_count() != 1 || typeid(*surface) != typeid(ZTSurfaceFrameBuffer))
        return;
    const auto framebuffer = std::static_pointer_cast<ZTSurfaceFrameBuffer>(surface);
    ZTOpenGLFramebufferObject *object = framebuffer->framebufferObject();
    // Two: the surface's own reference and the one just returned. Spares are RGBA, as a new
    // surface is.
    if (!object || !object->isValid() || object->texture() == 0 || framebuffer->textureData().use_count() != 2
        || framebuffer->textureId() != object->texture() || object->format().internalTextureFormat() != GL_RGBA)
        return;
    // One list serves one context, so spares of an earlier context go before the new surface is
    // added.
    auto found = spareSurfaces().find(record);
    if (found != spareSurfaces().end() && found->context != context)
        dropSpareSurfaces(record);
    SpareSurfaces &spares = spareSurfaces()[record];
    const qint64 pixels = pixelCount(object->size());
    // The limit is 8,388,608 pixels. Four surfaces of 1920 by 1080 make 8,294,400 and fit; a fifth
    // is turned away and simply dies with its caller's reference.
    if (spares.pixels + pixels > kSparePixelLimit)
        return;
    // The first surface kept ties the list to the current context and sets up the one connection
    // that empties it again.
    if (!spares.context) {
        spares.context = context;
        // The context takes its textures along when it goes.
        spares.contextWatch = QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed,
                                               [record] { dropSpareSurfaces(record); });
    }
    spares.pixels += pixels;
    spares.surfaces.push_back(framebuffer);
}

} // namespace


Graphics::MonitorInfo::MonitorInfo(QScreen *screen, int index) : _screen(screen), _index(index)
{
    // Asks Qt to report all four orientations of this screen.
    screen->setOrientationUpdateMask(Qt::PortraitOrientation | Qt::LandscapeOrientation
                                     | Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation);
    _name = screen->name();
    _colorDepth = screen->depth();
    const double rate = screen->refreshRate();
    // A screen that reports 59 is treated as a 60 Hz one; 59.94 or 75 are kept as reported.
    _refreshRate = isFiftyNine(rate) ? 60.0 : rate;
    updateScreenSize();
}

// release comes first, while target and context are still known, so that GL objects are deleted
// with their context current.
Graphics::MonitorInfo::~MonitorInfo()
{
    release();
    _backbuffer.reset();
    _sharedMultisampleFBOs.clear();
}

// Called again whenever the screen may have turned or changed size. If the screen is gone, the
// last known values stay.
void Graphics::MonitorInfo::updateScreenSize()
{
    if (!_screen)
        return;
    const QRect geometry = _screen->geometry();
    // desktopRect keeps the screen's place among the others, while screenRect has its origin at
    // the screen's own corner.
    desktopRect = geometry;
    screenRect = QRect(QPoint(0, 0), geometry.size());
    // Undoes any strip taken off earlier, so a caller that shortens subScreenRect has to do it
    // after this call.
    subScreenRect = screenRect;
    const QSizeF physical = _screen->physicalSize();
    _physicalWidth = physical.width();
    _physicalHeight = physical.height();
    _dpiX = _screen->physicalDotsPerInchX();
    _dpiY = _screen->physicalDotsPerInchY();
    screenScale = _screen->devicePixelRatio();
    // In device pixels: a screen of 1280 by 720 at scale 1.5 gives 1920 by 1080.
    _maxImageSize = QSize(roundToInt(geometry.width() * screenScale), roundToInt(geometry.height() * screenScale));
    qDebug() << "Graphics::MonitorInfo(" << _index << ")::updateScreenSize() geometry=" << geometry
             << " availableGeometry=" << _screen->availableGeometry() << " virtualGeometry=" << _screen->virtualGeometry()
             << " size=" << _screen->size() << " availableSize=" << _screen->availableSize()
             << " physicalSize=" << physical << " _maxImageSize=" << _maxImageSize;
    saveReportedPhysicalSize();
}

// Answers true only with a target and a usable current context. GL codes left in the queue are
// reported as a warning by the check and do not make it fail.
bool Graphics::MonitorInfo::makeCurrent()
{
    bool success = false;
    if (_openGLTarget) {
        _openGLTarget->makeCurrent();
        success = true;
    } else {
        qDebug() << "Graphics::MonitorInfo(" << static_cast<const void *>(this)
                 << ")::makeCurrent() _openGLTarget is NULL!!!!";
    }
    const bool state = checkOpenGLError(__LINE__, __FILE__);
    return success && state;
}

// Returns the record to its state before prepareOpenGL. The context is made current first, since
// the deletions that follow would otherwise reach no context or the wrong one.
void Graphics::MonitorInfo::release()
{
    const bool current = _openGLTarget && _context;
    if (current)
        _openGLTarget->makeCurrent();
    // Comes while the context is current, which is what lets the spare surfaces delete their GL
    // objects instead of forgetting them.
    dropSpareSurfaces(this);
    _backbuffer.reset();
    _backbufferHandle = 0;
    _composed = false;
    _sharedMultisampleFBOs.clear();
    // The sprites hold references to their surfaces, so a surface could not die while it stayed on
    // a list.
    _animationList.clear();
    _spriteList.clear();
    _measureDevice = QImage();
    _textPicture = QImage();
    _textRows = std::vector<uchar>();
    // The widget lets go of its references too.
    if (auto *widget = qobject_cast<ZTRunWidget *>(_openGLTarget.data()))
        widget->presentScene(ZTSurfaceFrameBufferRef(), QList<ZTSprite>(), QList<ZTSprite>());
    if (_textureBlitter) {
        // Destroying the blitter's GL objects needs the context; without one only the C++ object
        // is deleted.
        if (current)
            _textureBlitter->destroy();
        delete _textureBlitter;
        _textureBlitter = nullptr;
    }
    if (_debugLogger) {
        if (_debugLogger->isLogging())
            _debugLogger->stopLogging();
        _debugLogger->deleteLater();
        _debugLogger = nullptr;
    }
    // From here on stage, flip and compose pass this record over, because _inUse is false, until
    // prepareOpenGL sets it up again.
    _context = nullptr;
    _functions = nullptr;
    _inUse = false;
}

// The record's context must be current. A null answer means failure; the handle table is not
// touched here, so the caller registers the surface itself.
ZTSurfaceFrameBufferRef Graphics::MonitorInfo::createFramebufferSurface(const QSize &size, double scale,
                                                                        MultisampleOptions options,
                                                                        GLenum internalFormat)
{
    // Takes older codes out of the queue first, so that the reports below speak of this creation
    // alone.
    if (!checkOpenGLError(__LINE__, __FILE__))
        return nullptr;
    // Spares are plain RGBA surfaces, so a multisample request or another internal format goes
    // straight to a new one.
    if (options == NoMultisample && internalFormat == GL_RGBA) {
        if (ZTSurfaceFrameBufferRef spare = takeSpareSurface(this, size, scale)) {
            reportOpenGLWarning(QStringLiteral("Create Framebuffer Surface"), __LINE__, __FILE__, QString(), 123);
            return spare;
        }
    }
    // Raises nothing while the GL queue is empty; the text only tells what was under way if a code
    // turns up.
    reportOpenGLWarning(QStringLiteral("create framebuffer size=%1,%2 multisample=%3")
                            .arg(size.width()).arg(size.height()).arg(int(options)),
                        __LINE__, __FILE__, QString(), 123);
    // A raw pointer until a surface takes it over. On the ways out without a surface it is deleted
    // below, so it has one owner in each case.
    auto *framebuffer =
        new ZTOpenGLFramebufferObject(size, ZTOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, internalFormat);
    ZTSurfaceFrameBufferRef result;
    if (!framebuffer->isValid()) {
        reportOpenGLError(QStringLiteral("Failed to create source framebuffer of size %1, %2 status: %3")
                              .arg(size.width()).arg(size.height())
                              .arg(framebuffer->errors().join(QStringLiteral(";\n "))),
                          __LINE__, __FILE__, QString(), 123);
    } else if (options == NoMultisample) {
        result = std::make_shared<ZTSurfaceFrameBuffer>(_index, framebuffer, scale);
    } else {
        // Without its multisample buffer the surface would have nothing to draw into: fail.
        std::shared_ptr<ZTOpenGLFramebufferObject> multisample = multisampleFramebufferObject(size, scale, options);
        if (multisample) {
            auto surface = std::make_shared<ZTSurfaceMultisampleFrameBuffer>(_index, framebuffer, multisample, scale);
            surface->markDirty();
            result = surface;
        }
    }
    reportOpenGLWarning(QStringLiteral("Create Framebuffer Surface"), __LINE__, __FILE__, QString(), 123);
    if (!result)
        delete framebuffer;
    return result;
}

std::shared_ptr<ZTOpenGLFramebufferObject>
Graphics::MonitorInfo::multisampleFramebufferObject(const QSize &size, double scale, MultisampleOptions options)
{
    // The map holds weak references: surfaces of one size share a buffer as long as one of them
    // lives, and the map alone does not keep it. Options other than SharedMultisample get a buffer
    // of their own.
    Q_UNUSED(scale)
    if (options == SharedMultisample) {
        // A buffer still held by a surface of an earlier run belongs to that run's context,
        // which is gone: it is invalid here and a new one is made.
        std::shared_ptr<ZTOpenGLFramebufferObject> shared = _sharedMultisampleFBOs.value(size).lock();
        if (shared && shared->isValid())
            return shared;
    }
    ZTOpenGLFramebufferObjectFormat format;
    format.setSamples(4);
    format.setAttachment(ZTOpenGLFramebufferObject::CombinedDepthStencil);
    format.setTextureTarget(GL_TEXTURE_2D);
    auto buffer = std::make_shared<ZTOpenGLFramebufferObject>(size, format);
    if (!buffer->isValid()) {
        reportOpenGLError(QStringLiteral("Failed to create multisample framebuffer of size %1, %2 status: %3")
                              .arg(size.width()).arg(size.height())
                              .arg(buffer->errors().join(QStringLiteral(";\n "))),
                          __LINE__, __FILE__, QString(), 123);
        return nullptr;
    }
    // Replaces an expired or invalid entry of the same size, so the next shared request finds this
    // buffer.
    if (options == SharedMultisample)
        _sharedMultisampleFBOs.insert(size, buffer);
    return buffer;
}

// ---- The display ----

Graphics::Graphics() : QObject(nullptr), GraphicsBase(QStringLiteral("QtOpenGL"))
{
    // The handlers set below capture nothing and look the display up when they are called, so they
    // can outlive this object.
    setMultipleMonitorsSupported(true);
    _hardwareKeyboard = zentrel::hasHardwareKeyboard();
    ZTOpenGLFramebufferObject::setOutOfMemoryHandler([](const QString &text) {
        if (Graphics *display = Graphics::instance())
            display->logDiagnostics(QStringLiteral(": GL_OUT_OF_MEMORY - ZTOpenGLFramebufferObject - %1").arg(text));
    });
    // An error goes to the script through the display when there is one and is raised directly
    // otherwise, so it is not lost outside the display's lifetime.
    ZTOpenGLFramebufferObject::setErrorHandler([](const QString &text) {
        if (GraphicsBase *display = GraphicsBase::existingInstance())
            display->reportScriptError2(ErrOpenGL, QStringLiteral("ZTOpenGLFramebufferObject"), text);
        else
            raiseError(ErrOpenGL, text);
    });
}

// reset still uses the frame timing and the monitor records, so those two can only go after it.
Graphics::~Graphics()
{
    reset();
    GraphicsSync::deleteInstance();
    deleteMonitors();
}

// Null when no display exists or when the existing one is of another kind.
Graphics *Graphics::instance() { return dynamic_cast<Graphics *>(GraphicsBase::existingInstance()); }

// Qt uses the default format for contexts and windows created afterwards, so this has to run
// before the first of them.
bool Graphics::setDefaultSurfaceFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // A debug context is asked for only when logging is wanted; prepareOpenGL tests the same
    // variable before it starts the logger.
    format.setOption(QSurfaceFormat::DebugContext, !qgetenv("GRAPHICS_LOG_OPENGL").isNull());
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    // The debug message travels through a queued connection, and Qt can queue an argument only if
    // its type is registered.
    qRegisterMetaType<QOpenGLDebugMessage>("QOpenGLDebugMessage");
    qDebug() << "surfaceFormat=" << format;
    return true;
}

// A failed cast gives null, so callers have one pointer to test.
Graphics::MonitorInfo *Graphics::monitorRecord(int monitor) const
{
    return dynamic_cast<MonitorInfo *>(const_cast<MonitorInfoBase *>(monitorInfo(monitor)));
}

QScreen *Graphics::screen(int monitor) const
{
    MonitorInfo *record = monitorRecord(monitor);
    return record ? record->_screen.data() : nullptr;
}

int Graphics::responseViewHeight() { return controlBarHeight(); }

int Graphics::videoSyncMode() const { return GraphicsSync::instance()->videoSyncMode(); }

bool Graphics::isFrameDue() { return GraphicsSync::instance()->isFrameDue() && !ZTRuntimeApplication::isPaused(); }

void Graphics::setScenePending() { GraphicsSync::instance()->setScenePending(); }

bool Graphics::waitForVerticalBlank()
{
    // What the preparation queued (text painted, surfaces cleared) is finished before the frame
    // timer starts, not inside the first frame's staging.
    for (MonitorInfoBase *base : monitors()) {
        auto *record = dynamic_cast<MonitorInfo *>(base);
        // The context is switched only for records in use that have their functions; a record
        // whose context cannot be made current is passed over and the wait goes on.
        if (record && record->_inUse && record->_functions && record->makeCurrent())
            record->_functions->glFinish();
    }
    return GraphicsSync::instance()->waitForVerticalBlank();
}

namespace {

// Looks up the timing object that exists already, so that the questions below can answer "unknown"
// without it.
GraphicsSync *existingGraphicsSync() { return dynamic_cast<GraphicsSync *>(GraphicsSyncBase::existingInstance()); }

} // namespace

// False until a blank with a positive time has been seen, and the outputs are then untouched. Once
// there is a timeline, its time for the same count is preferred to the one measured.
bool Graphics::lastVerticalBlank(qint64 &msc, MonotonicTime &time) const
{
    GraphicsSync *sync = existingGraphicsSync();
    if (!sync || sync->lastVBlank().ust <= 0)
        return false;
    msc = sync->lastVBlank().msc;
    time = sync->hasTimeline() ? sync->blankTime(msc) : sync->lastVBlank().time();
    return true;
}

// -1 stands for no answer: no timing object or no timeline yet.
qint64 Graphics::blankAfter(MonotonicTime time) const
{
    GraphicsSync *sync = existingGraphicsSync();
    return sync && sync->hasTimeline() ? sync->firstBlankAfter(time) : -1;
}

// A default-constructed time stands for no answer, as in lastSwapTime.
MonotonicTime Graphics::blankTime(qint64 msc) const
{
    GraphicsSync *sync = existingGraphicsSync();
    return sync && sync->hasTimeline() ? MonotonicTime(sync->blankTime(msc)) : MonotonicTime();
}

MonotonicTime Graphics::lastSwapTime() const
{
    GraphicsSync *sync = existingGraphicsSync();
    return sync ? sync->lastSwapTime() : MonotonicTime();
}

// Throws the old records away, so pointers to them are dead after this call. The screen that holds
// the reference window is moved to the front and becomes monitor 0.
bool Graphics::discoverMonitors()
{
    deleteMonitors();
    _desktopRect = QRect();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QList<QScreen *> screens = QGuiApplication::screens();
    if (supportsMultipleMonitors() && screens.size() > 1) {
        // The primary screen is the fallback. If it is not in the list the index is -1, and the
        // order stays as Qt gave it.
        int chosen = screens.indexOf(QGuiApplication::primaryScreen());
        if (QWidget *reference = referenceWidget()) {
            // The top-level window's geometry is in desktop coordinates, as the screens'
            // geometries are, so the two can be compared.
            const QRect frame = reference->window()->geometry();
            // The centre decides, so a window across two screens belongs to just one. With left
            // 100 and width 800 the right edge is 899 and the centre (100 + 899) / 2 = 499.
            const QPoint centre((frame.left() + frame.right()) / 2, (frame.top() + frame.bottom()) / 2);
            for (int i = 0; i < screens.size(); ++i) {
                if (screens.at(i)->geometry().contains(centre)) {
                    qDebug() << "Found primaryScreen index=" << i << " windowCenter=" << centre
                             << " geometry=" << screens.at(i)->geometry()
                             << " availGeometry=" << screens.at(i)->availableGeometry();
                    chosen = i;
                    break;
                }
            }
        }
        // Moves, not swaps: screens A, B, C with 2 chosen become C, A, B, so the others keep their
        // order.
        if (chosen > 0) {
            qDebug() << "primaryScreen index=" << chosen << " moving it to 0";
            screens.move(chosen, 0);
        }
    }
    for (QScreen *screen : qAsConst(screens)) {
        // The count before the record is added serves as its index, which keeps index and position
        // in the list equal.
        auto *record = new MonitorInfo(screen, monitorCount());
        addMonitor(record, false);
        qDebug() << "Monitor: " << monitorCount() << ": " << record->_name << " rect=" << record->screenRect
                 << " subScreenRect=" << record->subScreenRect << " desktopRect=" << record->desktopRect
                 << " screen=" << screen << " screenScale=" << record->screenScale;
        _desktopRect = _desktopRect.united(record->desktopRect);
    }
    qDebug() << "DesktopRect=" << _desktopRect;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) {
        qDebug() << "primaryScreen idx=" << screens.indexOf(primary) << " name=" << primary->name()
                 << " manufacturer=" << primary->manufacturer() << " model=" << primary->model()
                 << " geometry=" << primary->geometry() << " devicePixelRatio=" << primary->devicePixelRatio()
                 << " primaryScreen=" << primary;
    } else {
        qDebug() << "primaryScreen idx=" << -1;
    }
    return monitorCount() > 0;
}

// The base is initialised last, once monitors and frame timing are ready; each early false leaves
// it out.
bool Graphics::initialize()
{
    if (!discoverMonitors())
        return false;
    _hardwareKeyboard = zentrel::hasHardwareKeyboard();
    if (!monitorRecord(0)) {
        postErrorText(QStringLiteral("Failed to find our primary monitor!"));
        return false;
    }
    if (!GraphicsSync::instance()->initialize())
        return false;
    for (int m = 0; m < monitorCount(); ++m) {
        if (MonitorInfoBase *record = monitorInfo(m))
            record->saveReportedPhysicalSize();
    }
    GraphicsBase::initialize();
    logGraphicsInfo();
    return true;
}

// Only monitor 0 has the script's window, the orientation request and the strip for on-screen
// responses; other monitors just read their size anew.
bool Graphics::initializeLayoutRects(int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record) {
        postErrorText(QStringLiteral("Failed to initialize layout! Non-existant monitor %1 specified!").arg(monitor));
        return false;
    }
    if (monitor != 0) {
        record->updateScreenSize();
        return GraphicsBase::initializeLayoutRects(monitor);
    }
    int w = 0;
    int h = 0;
    // This first pass works on the sizes before the screen turns and has to be repeated once they
    // are known anew.
    if (hasWindowLayout())
        updateWindow(0, record, w, h);
    const QRect &shape = hasCanvas() ? canvasRect(0) : windowRect(0);
    // Serves only the debug line below; the request that follows does not depend on it.
    const Qt::ScreenOrientation preferred = shape.width() > shape.height() ? Qt::LandscapeOrientation
                                            : shape.height() > shape.width() ? Qt::PortraitOrientation
                                                                             : Qt::PrimaryOrientation;
    qDebug() << "0: Pre-rotation screenRect=" << record->screenRect << " orientation=" << preferred
             << "_screen.orientation=" << (record->_screen ? record->_screen->orientation() : Qt::PrimaryOrientation);
    // Always landscape, whatever the shape of the window.
    Util::setRequestedOrientation(Qt::LandscapeOrientation, true);
    // The turn can exchange width and height, so the sizes are read again before the window is
    // fitted.
    record->updateScreenSize();
    qDebug() << "0: Rotated screenRect=" << record->screenRect << " scale=" << record->screenScale
             << "_screen.orientation=" << (record->_screen ? record->_screen->orientation() : Qt::PrimaryOrientation);
    if (hasWindowLayout()) {
        // The stored rectangle was clipped to the sizes before the turn. Starting from an empty
        // one keeps nothing of that in the second pass.
        setWindowRect(QRect());
        updateWindow(0, record, w, h);
    }
    Script *script = Script::current();
    if (script && script->usesKeyboard() && !_hardwareKeyboard) {
        setResponseView(true);
        const int v = responseViewHeight();
        // Takes the strip off after updateScreenSize, which would reset it. With a height of 800
        // and a strip of 200 the bottom goes from 799 to 599, leaving 600 rows.
        record->subScreenRect.setBottom(record->subScreenRect.bottom() - v);
        qDebug("initializeLayoutRects() hasResponseView() screenRect[0].height=%d subScreenRect[0].height=%d responseViewHeight=%d",
               record->screenRect.height(), record->subScreenRect.height(), v);
    }
    return GraphicsBase::initializeLayoutRects(0);
}

// Works out the window's size from its settings and stores it clipped to the screen. With neither
// an aspect ratio nor both width and height set, the size passed in is kept.
bool Graphics::updateWindow(int monitor, MonitorInfo *record, int &width, int &height)
{
    Q_UNUSED(record)
    // The window settings are private to the base; it answers them through its layout queries.
    int w = width;
    int h = height;
    if (windowAspectRatioSet()) {
        const double rw = windowAspectWidth();
        const double rh = windowAspectHeight();
        // A side without a setting of its own is limited by the screen instead.
        const double boxW = hasWindowWidth() ? windowWidthSetting(monitor) : GraphicsBase::screenRect(monitor).width();
        const double boxH = hasWindowHeight() ? windowHeightSetting(monitor) : GraphicsBase::screenRect(monitor).height();
        // The smaller factor makes both sides fit: 4 by 3 in 1920 by 1080 gives min(480, 360) =
        // 360, so 1440 by 1080.
        const double f = std::min(boxW / rw, boxH / rh);
        w = int(roundToInt64(rw * f));
        h = int(roundToInt64(rh * f));
    } else if (hasWindowWidth() && hasWindowHeight()) {
        w = windowWidthSetting(monitor);
        h = windowHeightSetting(monitor);
    }
    width = w;
    height = h;
    QRect &rect = windowRectRef();
    // setSize keeps the corner. Only the stored rectangle is clipped afterwards; the caller gets
    // the size before clipping through width and height.
    rect.setSize(QSize(w, h));
    qDebug("updateWindow(%d, , %d, %d)", monitor, w, h);
    rect = rect.intersected(screenRect(monitor));
    qDebug("updateWindow(%d, , %d, %d) - clipped", monitor, w, h);
    return true;
}

// Stops at the first monitor that fails and leaves those before it prepared; reset is what
// releases them.
bool Graphics::prepareMonitors()
{
    Script *script = Script::current();
    // Without a script the list is empty, so nothing is prepared and the answer is still true.
    const QList<int> used = script ? script->usedMonitors() : QList<int>();
    for (int monitor : used) {
        MonitorInfo *record = monitorRecord(monitor);
        if (!record) {
            postErrorText(QStringLiteral("Failed to find monitor %1").arg(monitor));
            return false;
        }
        RunWindow *window = RunWindow::forMonitor(monitor);
        if (!window) {
            postErrorText(QStringLiteral("Failed to find runwindow for monitor %1").arg(monitor));
            return false;
        }
        // Null if the window's widget is of another class; makeCurrent then fails, and
        // prepareOpenGL reports it.
        record->_openGLTarget = qobject_cast<ZTRunWidget *>(window->runWidget());
        if (!prepareOpenGL(record, monitor))
            return false;
        // Not a failure of the run: only the first frame may come late.
        if (warmUpMonitor(record, monitor))
            qDebug().noquote() << QStringLiteral("Graphics::warmUpMonitor(%1) done").arg(monitor);
    }
    GraphicsSync::instance()->connectSceneUpdates();
    return true;
}

// Scene updates are cut first, then the references on the lists, then the surfaces, and the
// records last, because the surfaces still need the records' contexts.
void Graphics::reset()
{
    GraphicsSync::instance()->disconnectSceneUpdates();
    // Each prepared monitor has one surface in the table, its back buffer; more than that means
    // surfaces still held at the end of a run.
    if (_surfaces.size() > activeMonitorCount())
        logDiagnostics(QStringLiteral(": Unexpected State At Reset"));
    clearSprites();
    clearActiveAnimations();
    // Each surface dies with its own monitor's context current.
    for (auto &entry : _surfaces.takeAll()) {
        // An empty entry falls back to monitor 0.
        if (MonitorInfo *record = monitorRecord(entry.second ? entry.second->monitor() : 0))
            record->makeCurrent();
        entry.second.reset();
    }
    for (MonitorInfoBase *base : monitors()) {
        if (auto *record = dynamic_cast<MonitorInfo *>(base))
            record->release();
    }
}

void Graphics::releaseRunResources()
{
    GraphicsBase::releaseRunResources();
    // Skips the teardown when no surface is held and no monitor is active.
    if (surfaceCount() > 0 || activeMonitorCount() > 0)
        reset();
}

void Graphics::resetLayoutSettings()
{
    if (Script *script = Script::current()) {
        for (int monitor : script->usedMonitors()) {
            // The cleared rectangle is filled again by updateScreenSize when the next layout is
            // made.
            if (MonitorInfo *record = monitorRecord(monitor))
                record->subScreenRect = QRect();
        }
    }
    // A new script may come with a changed picture on the server.
    dropRemoteImages();
    GraphicsBase::resetLayoutSettings();
}

quint64 Graphics::addSurface(const ZTSurfaceRef &surface) { return _surfaces.add(surface); }

// Null for an unknown handle and for a surface that cannot be drawn into; stage relies on this to
// refuse such a target.
ZTSurfaceFrameBufferRef Graphics::frameBufferSurface(quint64 handle) const
{
    const ZTSurfaceRef surface = _surfaces.find(handle);
    if (!surface || !surface->isFrameBuffer())
        return nullptr;
    return std::dynamic_pointer_cast<ZTSurfaceFrameBuffer>(surface);
}

// The size is in the script's units, not device pixels. The handle is written only on success.
bool Graphics::createFramebufferSurface(const QSize &size, quint64 &handle, void *unused, int monitor,
                                        int multisample)
{
    Q_UNUSED(unused)
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !record->_inUse) {
        // Monitors count from 0 here and from 1 in the message.
        raiseErrorWithNumber(ErrNoSuchMonitor, qint64(monitor) + 1);
        return false;
    }
    // The record's own version of this method expects its context to be current already.
    if (!record->makeCurrent())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")), __LINE__, __FILE__);
    // At a scale of 1.5, a request for 400 by 300 makes 600 by 450 pixels.
    const QSize pixels(roundToInt(size.width() * record->screenScale), roundToInt(size.height() * record->screenScale));
    const ZTSurfaceFrameBufferRef sfb =
        record->createFramebufferSurface(pixels, record->screenScale, MultisampleOptions(multisample));
    if (!sfb)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb.isNull()")), __LINE__, __FILE__);
    handle = addSurface(sfb);
    return true;
}

// Takes the surface out of the table and either keeps it for reuse or lets it die. Zero and
// unknown handles count as done, so a caller need not test first.
bool Graphics::releaseSurface(quint64 handle)
{
    if (handle == 0)
        return true;
    ZTSurfaceRef surface = _surfaces.find(handle);
    if (!surface)
        return true;
    MonitorInfo *record = monitorRecord(surface->monitor());
    // If the surface's own monitor has no record any more, monitor 0 lends its context.
    if (!record)
        record = monitorRecord(0);
    const bool current = record && record->_openGLTarget && record->makeCurrent();
    // Removes the table's reference, which leaves the local one. keepSpareSurface accepts only a
    // sole reference, so this must come before it.
    _surfaces.take(handle);
    // A plain frame buffer that nothing else shows goes back to its monitor for reuse.
    if (current && record->_index == surface->monitor())
        keepSpareSurface(record, surface);
    // If nothing else holds the surface, it dies here, with the context made current above.
    surface.reset();
    return true;
}

namespace {

// QRect's right and bottom are inclusive, so left 10 and right 19 give a width of 10. The 64-bit
// sums keep extreme edges from overflowing.
QString rectText(const QRect &rect)
{
    return QStringLiteral("(x:%1, y:%2, w:%3, h:%4)")
        .arg(rect.left()).arg(rect.top()).arg(qint64(rect.right()) - rect.left() + 1)
        .arg(qint64(rect.bottom()) - rect.top() + 1);
}

QString stagingText(const char *pattern, VisualStimulus *stimulus, quint64 handle, const QRect &source,
                    const QRect &target)
{
    // The four texts go in through one call, so a "%2" inside a stimulus name is not taken for a
    // place to fill.
    return QString::fromLatin1(pattern)
        .arg(stimulus ? stimulus->qualifiedName() : QString(), QString::number(handle, 16), rectText(source),
             rectText(target));
}

// The edges are inclusive: a rectangle one pixel wide has right equal to left and is not empty,
// while a default QRect, with right -1, is.
bool isEmptyRect(const QRect &rect) { return rect.right() < rect.left() || rect.bottom() < rect.top(); }

} // namespace

// Picks one of four routes: motionKind 1 lists the surface as an animation and 2 as a sprite, both
// before targetSurface is looked at; a non-zero targetSurface draws into that surface; anything
// else draws into the monitor's back buffer. Listed surfaces are presented with each flip and
// leave the back buffer as it is, so they can move without its being redrawn.
bool Graphics::stage(const QRect &target, quint64 surfaceHandle, const QRect &source, double rotation, double scale,
                     bool colorKeyed, quint64 targetSurface, int monitor, int motionKind, VisualStimulus *stimulus)
{
    Q_UNUSED(colorKeyed)
    const ZTSurfaceRef staged = _surfaces.find(surfaceHandle);
    if (!staged)
        return reportSourceError(QStringLiteral("Attempt to stage non-surface!"), __LINE__, __FILE__);
    const float r = float(rotation);
    const float k = float(scale);
    if (motionKind == 1) {
        if (!stageAnimation(target, staged, source, r, k, stimulus, monitorRecord(monitor)))
            return reportSourceError(stagingText("Failed to stage animation of %1 surface %2 from %3 to %4", stimulus,
                                                 surfaceHandle, source, target), __LINE__, __FILE__);
        return true;
    }
    if (motionKind == 2) {
        if (!stageSprite(target, staged, source, r, k, stimulus, monitorRecord(monitor)))
            return reportSourceError(stagingText("Failed to stage sprite of %1 surface %2 from %3 to %4", stimulus,
                                                 surfaceHandle, source, target), __LINE__, __FILE__);
        return true;
    }
    if (targetSurface != 0) {
        // The target has to be a frame buffer, as a simple surface has nothing to bind for
        // drawing.
        const ZTSurfaceFrameBufferRef into = frameBufferSurface(targetSurface);
        if (!into)
            return reportSourceError(QStringLiteral("Attempt to stage to non-writeable surface."), __LINE__, __FILE__);
        if (!contextDrawContext(into, target, staged, source, r, k, monitor))
            return reportSourceError(stagingText("Failed to draw context staging %1 surface %2 from %3 to %4",
                                                 stimulus, surfaceHandle, source, target), __LINE__, __FILE__);
        return true;
    }
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !record->_inUse || !record->_backbuffer) {
        // A missing monitor or one not in use has no back buffer to draw into.
        raiseErrorWithNumber(ErrNoSuchMonitor, qint64(monitor) + 1);
        return false;
    }
    // Set before the draw, so that a failed draw still presents.
    record->_backBufferChanged = true;
    if (!contextDrawContext(record->_backbuffer, target, staged, source, r, k, monitor))
        return reportSourceError(stagingText("Failed to draw context staging %1 surface %2 from %3 to %4", stimulus,
                                             surfaceHandle, source, target), __LINE__, __FILE__);
    record->_backBufferChanged = true;
    return true;
}

// Keeps one entry for each surface. A surface staged again gets its new placement and moves to the
// end of the list.
bool Graphics::stageAnimation(const QRect &target, const ZTSurfaceRef &surface, const QRect &source, float rotation,
                              float scale, VisualStimulus *stimulus, MonitorInfo *record)
{
    // Nothing would show, so this counts as success; an entry the surface already has stays where
    // it was.
    if (isEmptyRect(source) || isEmptyRect(target))
        return true;
    if (!record)
        return reportSourceError(QStringLiteral("Trying to stage animation for non-existant monitor!"), __LINE__, __FILE__);
    surface->resolve();
    record->_listsChanged = true;
    QList<ZTSprite> &list = record->_animationList;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).surface() == surface) {
            // Taken out and appended, so the latest staged is drawn last: A, B, C becomes B, C, A
            // when A is staged again.
            ZTSprite sprite = list.takeAt(i);
            sprite.setPlacement(target, source, rotation, scale);
            list.append(sprite);
            return true;
        }
    }
    list.append(ZTSprite(stimulus, surface, target, source, rotation, scale));
    return true;
}

// Works like stageAnimation with two differences: empty rectangles are listed as well, and a
// restaged entry takes on the new stimulus.
bool Graphics::stageSprite(const QRect &target, const ZTSurfaceRef &surface, const QRect &source, float rotation,
                           float scale, VisualStimulus *stimulus, MonitorInfo *record)
{
    if (!record)
        return reportSourceError(QStringLiteral("Trying to stage sprite for non-existant monitor!"), __LINE__, __FILE__);
    surface->resolve();
    record->_listsChanged = true;
    QList<ZTSprite> &list = record->_spriteList;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).surface() == surface) {
            ZTSprite sprite = list.takeAt(i);
            sprite.setPlacement(target, source, rotation, scale);
            // findSprite and the drag tests look entries up by stimulus, so a surface staged for
            // another stimulus has to change hands here.
            sprite.setStimulus(stimulus);
            list.append(sprite);
            return true;
        }
    }
    list.append(ZTSprite(stimulus, surface, target, source, rotation, scale));
    return true;
}

// Draws one surface into another with the record's blitter. False means that something needed was
// absent or the target could not be bound; GL codes from the draw itself come out as warnings.
bool Graphics::contextDrawContext(const ZTSurfaceFrameBufferRef &target, const QRect &targetRect,
                                  const ZTSurfaceRef &surface, const QRect &source, float rotation, float scale,
                                  int monitor)
{
    if (isEmptyRect(source))
        return true;
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !record->_textureBlitter || !target || !surface || !record->makeCurrent())
        return false;
    // Only the target rectangle is scaled to device pixels here; the source rectangle is passed on
    // in the numbers the caller gave.
    const QRect device = record->toDevicePixels(targetRect);
    const int w = target->width();
    const int h = target->height();
    const QRectF viewport(0, 0, w, h);
    double aspect = 1.0;
    const QMatrix4x4 projection = aspectProjection(viewport, aspect);
    if (!checkOpenGLError(__LINE__, __FILE__))
        return false;
    ZTOpenGLFramebufferObject *framebuffer = target->targetFBO();
    bool result = false;
    if (!framebuffer || !framebuffer->bind()) {
        reportOpenGLError(QStringLiteral("Failed to bind to target framebuffer."), __LINE__, __FILE__, QString(), 123);
    } else {
        // Marked before the draw, so that the target counts as changed whatever the draw does.
        target->markDirty();
        // A surface that draws with a painter gets one over the target, in native painting.
        std::unique_ptr<QOpenGLPaintDevice> paintDevice;
        std::unique_ptr<QPainter> painter;
        // beginNativePainting and endNativePainting bracket the direct GL calls, so that the
        // painter does not rely on state they change. The painter is declared after its paint
        // device and is therefore destroyed before it.
        if (surface->usesPainter()) {
            paintDevice.reset(new QOpenGLPaintDevice(QSize(w, h)));
            painter.reset(new QPainter(paintDevice.get()));
            painter->beginNativePainting();
        }
        QOpenGLFunctions *functions = record->_functions;
        // Set after the painter has begun, since starting a painter changes GL state as well.
        functions->glViewport(0, 0, w, h);
        functions->glEnable(GL_BLEND);
        // Ordinary blending for colours not multiplied by alpha: at alpha 0.25 a quarter of the
        // source is added to three quarters of what is there.
        functions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        reportOpenGLWarning(QStringLiteral("Failed to basic drawing setup."), __LINE__, __FILE__, QString(), 123);
        record->_textureBlitter->bind(GL_TEXTURE_2D);
        reportOpenGLWarning(QStringLiteral("Error while binding blitter."), __LINE__, __FILE__, QString(), 123);
        surface->draw(painter.get(), *record->_textureBlitter, viewport, projection, aspect, ZTSprite::toRectF(device),
                      ZTSprite::toRectF(source), rotation, scale);
        record->_textureBlitter->release();
        functions->glDisable(GL_BLEND);
        if (painter) {
            painter->endNativePainting();
            painter->end();
        }
        result = true;
    }
    // Runs after a failed bind too, so that later drawing does not land in this target.
    if (framebuffer)
        framebuffer->release();
    reportOpenGLWarning(QStringLiteral("Context Draw Context"), __LINE__, __FILE__, QString(), 123);
    return result;
}

// Searched from the end, so of several entries of one stimulus the one on top is answered. Without
// a match the result is a fresh sprite, not a null pointer.
ZTSprite Graphics::findSprite(VisualStimulus *stimulus, int monitor) const
{
    const MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return ZTSprite::create();
    for (int i = record->_spriteList.size() - 1; i >= 0; --i) {
        if (record->_spriteList.at(i).stimulus() == stimulus)
            return record->_spriteList.at(i);
    }
    return ZTSprite::create();
}

namespace {

// A trial's /dropsources or the stimulus's own /dropsource. Clocks and videos stay in the sprite
// lists to be restaged, not to be dragged, so their own answer is not asked.
bool isPointerDragSource(const VisualStimulus *stimulus)
{
    // The qualified name calls VisualStimulus's own version even where a subclass overrides it.
    return stimulus && stimulus->VisualStimulus::isDragSource();
}

bool isDroppableOn(const VisualStimulus *source, const VisualStimulus *target)
{
    // A source whose centre already lies inside the target has nowhere to go and is left out.
    return isPointerDragSource(source) && !source->isCenterInside(target);
}

} // namespace

// Hidden parts do not count: of overlapping drag sources, the topmost that contains the point
// wins.
VisualStimulus *Graphics::dropSourceAt(const QPoint &point, int monitor) const
{
    const MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return nullptr;
    // Drawn last is on top.
    for (int i = record->_spriteList.size() - 1; i >= 0; --i) {
        VisualStimulus *stimulus = record->_spriteList.at(i).stimulus();
        if (isPointerDragSource(stimulus) && stimulus->containsPoint(point, monitor))
            return stimulus;
    }
    return nullptr;
}

// Picks a sprite that could be dragged to the target, with one random draw and then a search. Null
// when no sprite qualifies.
VisualStimulus *Graphics::randomDropTarget(VisualStimulus *target)
{
    const MonitorInfo *record = target ? monitorRecord(target->monitor()) : nullptr;
    if (!record || record->_spriteList.isEmpty())
        return nullptr;
    const QList<ZTSprite> &sprites = record->_spriteList;
    // One generator for the process, seeded once as every generator is.
    static RandomGenerator random;
    // With a single sprite there is no choice to make, and no random number is used up.
    const int drawn = sprites.size() == 1 ? 0 : int(random.uniformBelow(sprites.size()));
    // The random pick is tested as the rest are: a clock or a video in the list cannot be dragged.
    if (isDroppableOn(sprites.at(drawn).stimulus(), target))
        return sprites.at(drawn).stimulus();
    // Starts from the top and skips the one already tried: with three sprites and 1 drawn in vain,
    // 2 and then 0 are tested.
    for (int i = sprites.size() - 1; i >= 0; --i) {
        if (i != drawn && isDroppableOn(sprites.at(i).stimulus(), target))
            return sprites.at(i).stimulus();
    }
    return nullptr;
}

// Takes the surface off the chosen list on all monitors. Other list kinds need nothing and
// succeed.
bool Graphics::unstageSurface(quint64 handle, int listKind, VisualStimulus *stimulus)
{
    if (listKind != AnimationList && listKind != SpriteList)
        return true;
    // An unknown handle matches no entry, but the base is still told.
    const ZTSurfaceRef shown = _surfaces.find(handle);
    for (MonitorInfoBase *base : monitors()) {
        auto *record = dynamic_cast<MonitorInfo *>(base);
        if (!record)
            continue;
        QList<ZTSprite> &list = listKind == AnimationList ? record->_animationList : record->_spriteList;
        // Runs backwards so that a removal does not shift the entries still to be visited.
        for (int i = list.size() - 1; i >= 0; --i) {
            if (shown && list.at(i).surface() == shown) {
                list.removeAt(i);
                record->_listsChanged = true;
            }
        }
    }
    return GraphicsBase::unstageSurface(handle, listKind, stimulus);
}

namespace {

// Changed since the last flip or compose; sprites and animations are presented on every flip.
bool changedSince(const Graphics::MonitorInfo &record, int changeFlags, bool redrawPending)
{
    // Both flip and compose ask this, so they agree on what counts as a change.
    return changeFlags != 0 || record._backBufferChanged || record._listsChanged || redrawPending;
}

bool hasSprites(const Graphics::MonitorInfo &record)
{
    return !record._animationList.isEmpty() || !record._spriteList.isEmpty();
}

} // namespace

// Presents each monitor in use that has something to show. Once compose has drawn a monitor's
// scene and nothing has changed since, swapping is enough; otherwise the scene is drawn and
// presented in one go.
bool Graphics::flip(int changeFlags)
{
    if (!ZTRuntimeApplication::canPresentFrames())
        return false;
    for (MonitorInfoBase *base : monitors()) {
        auto *record = dynamic_cast<MonitorInfo *>(base);
        if (!record || !record->_inUse)
            continue;
        const bool changed = changedSince(*record, changeFlags, isRedrawPendingFlag());
        // A composed monitor is not skipped even when unchanged, because its picture is drawn but
        // not on the screen yet.
        if (!changed && !record->_composed && !hasSprites(*record))
            continue;
        // Saved before the reset on the next line, as the choice between swapping and presenting
        // still needs it.
        const bool composed = record->_composed;
        record->_composed = false;
        record->_backBufferChanged = false;
        record->_listsChanged = false;
        if (!record->makeCurrent())
            return false;
        auto *widget = qobject_cast<ZTRunWidget *>(record->_openGLTarget.data());
        if (!widget)
            return false;
        // The widget may have dropped its composed scene since (a cleared scene, a new window
        // mode): the back buffer is then presented whole.
        const bool swapOnly = composed && !changed && widget->isComposed();
        if (!(swapOnly ? widget->swapScene()
                       : widget->presentScene(record->_backbuffer, record->_animationList, record->_spriteList)))
            return false;
    }
    // One flag serves all monitors, so it is cleared after the loop; cleared inside, it would let
    // the monitors that follow be skipped.
    setRedrawPending(false);
    return true;
}

// Draws the next scene ahead of time so that flip has little left to do. The answer is true even
// when a widget cannot compose, as flip then presents that monitor whole.
bool Graphics::compose(int changeFlags)
{
    if (!ZTRuntimeApplication::canPresentFrames())
        return false;
    bool all = true;
    for (MonitorInfoBase *base : monitors()) {
        auto *record = dynamic_cast<MonitorInfo *>(base);
        if (!record || !record->_inUse)
            continue;
        if (!changedSince(*record, changeFlags, isRedrawPendingFlag()) && !hasSprites(*record))
            continue;
        if (!record->makeCurrent())
            return false;
        auto *widget = qobject_cast<ZTRunWidget *>(record->_openGLTarget.data());
        if (widget && widget->composeScene(record->_backbuffer, record->_animationList, record->_spriteList)) {
            // With the flags down, anything staged between now and the flip raises them again, and
            // flip sees that the composed picture is out of date.
            record->_composed = true;
            record->_backBufferChanged = false;
            record->_listsChanged = false;
        } else {
            // Left as it was: the flip presents it whole.
            all = false;
        }
    }
    // While one monitor is left uncomposed the request stays pending, so the flip does not miss
    // it.
    if (all)
        setRedrawPending(false);
    return true;
}

namespace {

// Answers whether anything was removed.
bool removeStimulusSprites(QList<ZTSprite> &list, VisualStimulus *stimulus)
{
    bool removed = false;
    // One stimulus may have several entries, so the search goes on after a match, backwards
    // because of the removals.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).stimulus() == stimulus) {
            list.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

// A sprite taken off a list must also leave the screen: the next flip presents the monitor.
void clearList(QList<ZTSprite> &list, bool &listsChanged)
{
    // An empty list raises no flag, so clearing it again does not cause a needless presentation.
    if (list.isEmpty())
        return;
    list.clear();
    listsChanged = true;
}

} // namespace

void Graphics::clearActiveAnimations()
{
    GraphicsBase::clearActiveAnimations();
    for (MonitorInfoBase *base : monitors()) {
        if (auto *record = dynamic_cast<MonitorInfo *>(base))
            clearList(record->_animationList, record->_listsChanged);
    }
}

// The answer is the base's, which may differ from whether a sprite was on a record's list here.
// removeSprite does the same.
bool Graphics::removeActiveAnimation(VisualStimulus *stimulus)
{
    const bool listed = GraphicsBase::removeActiveAnimation(stimulus);
    for (MonitorInfoBase *base : monitors()) {
        if (auto *record = dynamic_cast<MonitorInfo *>(base)) {
            if (removeStimulusSprites(record->_animationList, stimulus))
                record->_listsChanged = true;
        }
    }
    return listed;
}

bool Graphics::removeSprite(VisualStimulus *stimulus)
{
    const bool listed = GraphicsBase::removeSprite(stimulus);
    for (MonitorInfoBase *base : monitors()) {
        if (auto *record = dynamic_cast<MonitorInfo *>(base)) {
            if (removeStimulusSprites(record->_spriteList, stimulus))
                record->_listsChanged = true;
        }
    }
    return listed;
}

void Graphics::clearSprites()
{
    GraphicsBase::clearSprites();
    for (MonitorInfoBase *base : monitors()) {
        if (auto *record = dynamic_cast<MonitorInfo *>(base))
            clearList(record->_spriteList, record->_listsChanged);
    }
}

// ---- OpenGL set-up ----

void Graphics::setTextureUnitLimitsOverride(int vertexUnits, int textureUnits)
{
    vertexUnitsOverride = vertexUnits;
    textureUnitsOverride = textureUnits;
}

namespace {

void storeTopRowFirst(QOpenGLContext *context, ZTOpenGLFramebufferObject *framebuffer)
{
    if (!framebuffer || !context->hasExtension(QByteArrayLiteral("GL_MESA_framebuffer_flip_y")))
        return;
    using SetParameter = void(QOPENGLF_APIENTRYP)(GLenum, GLenum, GLint);
    // The extension's own entry point is tried first. The core function exists from OpenGL ES 3.1
    // and OpenGL 4.3, and pairs compare major number first, so 4.0 passes the test against 3.1.
    auto set = reinterpret_cast<SetParameter>(context->getProcAddress("glFramebufferParameteriMESA"));
    if (!set && context->format().version() >= (context->isOpenGLES() ? qMakePair(3, 1) : qMakePair(4, 3)))
        set = reinterpret_cast<SetParameter>(context->getProcAddress("glFramebufferParameteri"));
    if (!set || !framebuffer->bind())
        return;
    set(GL_FRAMEBUFFER, kFramebufferFlipY, GL_TRUE);
    // Refused, the frame buffer stays as it was and only the copy costs more; the error is
    // taken here so that no later check reports it.
    context->functions()->glGetError();
    framebuffer->release();
}

// The back buffer in the window's own byte order (B, G, R on X's 24-bit visuals), so that the
// copy into the window at every flip moves the bytes as they are: a software rasteriser spends
// most of that copy reordering RGBA. An RGBA one where the context cannot render BGRA.
//
// A window's frame buffer is stored top row first and an FBO's bottom row first, so the copy
// between them turns the picture over: a full-screen draw, on a software rasteriser a few ms of
// processor at every flip. Where Mesa can store the FBO top row first too
// (MESA_framebuffer_flip_y), the copy is a plain copy of memory. Drawing into the frame buffer,
// copying and reading it see no difference; only its texture is upside down, and nothing draws
// from the back buffer's texture.
ZTSurfaceFrameBufferRef createBackbuffer(Graphics::MonitorInfo *record, const QSize &size)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // The extension name belongs to OpenGL ES, hence the test for both. If no BGRA surface can be
    // made, the RGBA one below is tried.
    if (context && context->isOpenGLES() && context->hasExtension(QByteArrayLiteral("GL_EXT_texture_format_BGRA8888"))) {
        if (ZTSurfaceFrameBufferRef bgra =
                record->createFramebufferSurface(size, record->screenScale, GraphicsBase::NoMultisample, kBgra)) {
            storeTopRowFirst(context, bgra->framebufferObject());
            return bgra;
        }
    }
    return record->createFramebufferSurface(size, record->screenScale, GraphicsBase::NoMultisample);
}

} // namespace

// Sets a record up for drawing: context and functions, optional logging, the limits check, then
// blitter and back buffer. It may be called again on the same record, and it reports each failure
// before it returns false.
bool Graphics::prepareOpenGL(MonitorInfo *record, int monitor)
{
    const int w = windowWidth(monitor);
    const int h = surfaceHeight(monitor);
    if (!record->makeCurrent())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")), __LINE__, __FILE__);
    // Read after makeCurrent has succeeded, which also proves that there is a target to ask.
    record->_context = record->_openGLTarget->context();
    record->_functions = record->_context ? record->_context->functions() : nullptr;
    if (!record->_context)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->_context")), __LINE__, __FILE__);
    if (!record->_functions)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->_functions")), __LINE__, __FILE__);
    if (!checkOpenGLError(__LINE__, __FILE__))
        return false;

    if (!qgetenv("GRAPHICS_LOG_OPENGL").isNull()) {
        record->_debugLogger = new QOpenGLDebugLogger(this);
        // Asynchronous messages may come from a thread of the driver; the queued connection brings
        // them to this object's thread.
        connect(record->_debugLogger, &QOpenGLDebugLogger::messageLogged, this,
                &Graphics::handleOpenGLDebugMessage, Qt::QueuedConnection);
        if (record->_debugLogger->initialize()) {
            record->_debugLogger->startLogging(QOpenGLDebugLogger::AsynchronousLogging);
            record->_debugLogger->logMessage(QOpenGLDebugMessage::createApplicationMessage(
                QStringLiteral("Started logging on monitor %1").arg(monitor), 0,
                QOpenGLDebugMessage::NotificationSeverity, QOpenGLDebugMessage::OtherType));
        }
    }

    // Starts at zero, so a query that writes nothing fails the tests below instead of passing by
    // chance.
    GLint vertexUnits = 0;
    GLint textureUnits = 0;
    record->_functions->glGetIntegerv(kMaxVertexTextureImageUnits, &vertexUnits);
    record->_functions->glGetIntegerv(kMaxTextureImageUnits, &textureUnits);
    if (vertexUnitsOverride >= 0)
        vertexUnits = vertexUnitsOverride;
    if (textureUnitsOverride >= 0)
        textureUnits = textureUnitsOverride;
    // Four units of each kind are the least accepted; three stop the set-up with a script error
    // and a log line.
    if (vertexUnits < 4) {
        reportScriptError(ErrTooFewVertexTextureUnits, QStringLiteral("%1, %2").arg(vertexUnits).arg(QString()));
        if (Logger *logger = Logger::instance())
            logger->writeLine(QStringLiteral("Not enough GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS. Found: %1").arg(vertexUnits));
        return false;
    }
    if (textureUnits < 4) {
        reportScriptError(ErrTooFewTextureUnits, QStringLiteral("%1, %2").arg(textureUnits).arg(QString()));
        if (Logger *logger = Logger::instance())
            logger->writeLine(QStringLiteral("Not enough GL_MAX_TEXTURE_IMAGE_UNITS. Found: %1").arg(textureUnits));
        return false;
    }
    qDebug() << "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS=" << vertexUnits << " GL_MAX_TEXTURE_IMAGE_UNITS=" << textureUnits;

    // On a repeated call the old buffer goes first. The record still holds it during
    // releaseSurface, so it is not kept as a spare; the reset then lets go of that reference.
    if (record->_backbuffer) {
        releaseSurface(record->_backbufferHandle);
        record->_backbuffer.reset();
        record->_backbufferHandle = 0;
    }
    // Destroyed before the delete, while the context is current, so that its GL objects go as
    // well.
    if (record->_textureBlitter) {
        record->_textureBlitter->destroy();
        delete record->_textureBlitter;
    }
    record->_textureBlitter = new QOpenGLTextureBlitter;
    if (!record->_textureBlitter->create()) {
        reportOpenGLError(QStringLiteral("Failed to create QOpenGLTextureBlitter"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    record->_functions->glViewport(0, 0, w, h);
    // A window of 1280 by 720 at scale 1.5 gets a back buffer of 1920 by 1080.
    const QSize size(roundToInt(w * record->screenScale), roundToInt(h * record->screenScale));
    record->_backbuffer = createBackbuffer(record, size);
    if (!record->_backbuffer) {
        reportOpenGLError(QStringLiteral("Failed to create backbuffer surface"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    // New texture memory has no defined content, so the buffer is made black before it can be
    // shown.
    if (!record->clearBackbuffer(QColor(Qt::black)))
        return false;
    // The table holds a second reference beside the record's, which lets other code reach the back
    // buffer by handle.
    record->_backbufferHandle = addSurface(record->_backbuffer);
    qDebug() << "\t_backbuffer.size()=" << QSize(record->_backbuffer->width(), record->_backbuffer->height());
    record->_backBufferChanged = false;
    // Raised after all the steps that can fail above, since stage, flip and compose take it to
    // mean that context, blitter and back buffer are there.
    record->_inUse = true;
    // Waits for the set-up work here, so that it does not delay the first frame.
    record->_functions->glFinish();
    return checkOpenGLError(__LINE__, __FILE__);
}

QOpenGLContext *Graphics::monitorContext(int monitor) const
{
    MonitorInfo *record = monitorRecord(monitor);
    return record ? record->_context : nullptr;
}

// Maps the width to -1..1 and the height to -aspect..aspect, so one unit is equally long both ways
// and a rotated picture keeps its shape. For 1920 by 1080 the aspect is 0.5625.
QMatrix4x4 Graphics::aspectProjection(const QRectF &rect, double &aspect)
{
    aspect = double(float(rect.height())) / rect.width();
    QMatrix4x4 matrix;
    matrix.ortho(-1.0f, 1.0f, float(-aspect), float(aspect), -1.0f, 1.0f);
    return matrix;
}

void Graphics::handleOpenGLDebugMessage(const QOpenGLDebugMessage &message)
{
    qDebug() << "OpenGLDebugMessage: " << message;
}

// ---- Errors ----

QString Graphics::glErrorName(unsigned code)
{
    // No error gives an empty text. A code without a known name is shown in hexadecimal: 0x1234
    // becomes "GL_ Unknown 1234".
    if (code == 0)
        return QString();
    if (const char *name = namedOpenGLError(code))
        return QLatin1String(name);
    return QStringLiteral("GL_ Unknown %1").arg(code, 0, 16);
}

// Translates the status of the frame buffer bound to the target through kStatusTexts; a status not
// in the table is shown as a decimal number.
QString Graphics::framebufferStatusText(unsigned target)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *functions = context ? context->functions() : nullptr;
    if (!functions)
        return QStringLiteral("No OpenGL Context?!");
    const GLenum status = functions->glCheckFramebufferStatus(target);
    for (const StatusText &entry : kStatusTexts) {
        if (entry.status == status)
            return QLatin1String(entry.text);
    }
    return QStringLiteral("An undefined framebuffer error has occurred: %1").arg(status);
}

QString Graphics::framebufferStatusReport()
{
    return QStringLiteral("GL_FRAMEBUFFER: %1 GL_READ_FRAMEBUFFER_ANGLE:%2")
        .arg(framebufferStatusText(GL_FRAMEBUFFER), framebufferStatusText(kReadFramebuffer));
}

// Empties an error queue into a text of one entry a code. The reader is a parameter so that
// warnPendingErrors can put back a code it has already taken. The loop ends at zero, at a lost
// context or at the limit.
QString Graphics::collectOpenGLErrors(const std::function<unsigned()> &readError)
{
    QString list;
    for (int i = 0; i < kMaxCollectedErrors; ++i) {
        const unsigned code = readError();
        if (code == 0)
            break;
        if (code == kOutOfMemory) {
            if (Graphics *display = instance())
                display->logDiagnostics(QStringLiteral(": GL_OUT_OF_MEMORY"));
            list += QStringLiteral("%1\n").arg(glErrorName(code));
        } else if (code == kInvalidFramebufferOperation) {
            // The code says only that a frame buffer was unusable, so the state of both bindings
            // is added.
            list += QStringLiteral("%1: %2\n").arg(glErrorName(code), framebufferStatusReport());
        } else {
            list += QStringLiteral("%1\n").arg(glErrorName(code));
        }
        // A lost context answers this for ever.
        if (code == kContextLost)
            break;
    }
    return list;
}

// Raises the error even when the GL queue is empty, for failures that GL itself did not report;
// reportOpenGLWarning stays silent then.
void Graphics::reportOpenGLError(const QString &text, int line, const char *file, const QString &function, int code)
{
    const QString errors = collectCurrentErrors();
    raiseError2(code, text, locationText(function, file, line, errors));
}

void Graphics::reportOpenGLWarning(const QString &text, int line, const char *file, const QString &function, int code)
{
    const QString errors = collectCurrentErrors();
    if (errors.isEmpty())
        return;
    raiseWarning2(code, text, locationText(function, file, line, errors));
}

void Graphics::reportShaderProgramError(QOpenGLShaderProgram *program, const QString &text, int line,
                                        const char *file, const QString &function)
{
    // The program's log has the compiler's or linker's own message, which the GL error codes lack;
    // a null program gives an empty log.
    const QString prefix = function.isEmpty() ? QString() : QStringLiteral("Function %1, ").arg(function);
    const QString second = QStringLiteral("%1, File %2, Line %3\nLog: %4")
                               .arg(prefix, QFileInfo(QString::fromUtf8(file)).fileName())
                               .arg(line)
                               .arg(program ? program->log() : QString());
    raiseError2(ErrOpenGLShader, text, second);
}

namespace {

// The state check follows most draws, and Qt's current-context look-up (thread storage, about
// twice a GL call) and validity check cost several times the one glGetError the check exists
// for. The last context found sound on this thread is kept while no context has been destroyed
// (its function table goes with it). glGetString answers null only when no context is current,
// so the check is two GL calls; the window system's own current-context query costs far more
// than both (GLX: about a microsecond). The entry points are the window system's, the same for
// every context, and are called directly.
using GetErrorFunction = GLenum(QOPENGLF_APIENTRYP)();
using GetStringFunction = const GLubyte *(QOPENGLF_APIENTRYP)(GLenum);

// One for each thread, as a context is current on one thread only. It counts as filled once
// functions is set and generation equals contextGeneration.
struct CheckedContext
{
    QOpenGLFunctions *functions = nullptr;
    GetErrorFunction getError = nullptr;
    GetStringFunction getString = nullptr;
    unsigned generation = 0;
};

// Starts at 1 while a fresh record has 0, so an unfilled record does not match.
std::atomic<unsigned> contextGeneration{1};
thread_local CheckedContext checkedContext;

void rememberCheckedContext(QOpenGLContext *context, QOpenGLFunctions *functions)
{
    static const char *const kWatched = "_ztCheckedContextWatched";
    // The property marks a context that is already watched, so repeated calls do not pile up
    // connections.
    if (!context->property(kWatched).toBool()) {
        context->setProperty(kWatched, true);
        // The end of any watched context makes the records of all threads stale, not just those
        // that point to it; they are filled again at their next check.
        QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [] { contextGeneration.fetch_add(1); });
    }
    const auto getError = reinterpret_cast<GetErrorFunction>(context->getProcAddress("glGetError"));
    const auto getString = reinterpret_cast<GetStringFunction>(context->getProcAddress("glGetString"));
    // Without both entry points nothing is remembered, and checks keep going through Qt.
    if (!getError || !getString)
        return;
    checkedContext = {functions, getError, getString, contextGeneration.load()};
}

// The 125 warning for a queue whose first code is already read.
void warnPendingErrors(unsigned first, QOpenGLFunctions *functions, int line, const char *file,
                       const QString &function)
{
    // The first answer is the code already taken from the queue and the later ones are read from
    // GL, so the text lists them all in order.
    bool firstRead = false;
    const QString errors = Graphics::collectOpenGLErrors([&] {
        if (firstRead)
            return unsigned(functions->glGetError());
        firstRead = true;
        return first;
    });
    raiseWarning2(ErrOpenGLState, QStringLiteral("Sanity Check."), locationText(function, file, line, errors));
}

// The check through Qt, out of line so that the usual case keeps a small frame.
Q_NEVER_INLINE bool checkThroughQt(int line, const char *file, const QString &function)
{
    // False means there is no usable context. Pending codes are reported as a warning and still
    // give true, since drawing can go on.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        Graphics::reportOpenGLError(QStringLiteral("No Current Context!"), line, file, function, 125);
        return false;
    }
    if (!context->isValid()) {
        Graphics::reportOpenGLError(QStringLiteral("Current Context Is Not Valid!"), line, file, function, 125);
        return false;
    }
    QOpenGLFunctions *functions = context->functions();
    if (!functions) {
        Graphics::reportOpenGLError(QStringLiteral("No Functions for Current Context!"), line, file, function, 125);
        return false;
    }
    const unsigned first = functions->glGetError();
    if (first == GL_NO_ERROR) {
        // Only a context with an empty queue is remembered; after a warning the next check comes
        // through here once more.
        rememberCheckedContext(context, functions);
        return true;
    }
    warnPendingErrors(first, functions, line, file, function);
    return true;
}

} // namespace

bool Graphics::checkOpenGLError(int line, const char *file, const QString &function)
{
    // This follows most draws: an empty queue, the usual answer, costs one read and no text.
    const CheckedContext &checked = checkedContext;
    // The tests run from cheap to dear, and each guards the next: the entry points are set
    // together with functions, and the generation rules out a context that has been destroyed. A
    // null version string means that nothing is current, which the check through Qt then reports.
    if (checked.functions && checked.generation == contextGeneration.load(std::memory_order_relaxed)
        && checked.getString(GL_VERSION)) {
        const unsigned first = checked.getError();
        if (Q_LIKELY(first == GL_NO_ERROR))
            return true;
        warnPendingErrors(first, checked.functions, line, file, function);
        return true;
    }
    return checkThroughQt(line, file, function);
}

// Discards old codes without a report, so that they are not blamed on the call that follows.
void Graphics::clearOpenGLErrors()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *functions = context ? context->functions() : nullptr;
    if (!functions)
        return;
    for (int i = 0; i < kMaxCollectedErrors; ++i) {
        const GLenum code = functions->glGetError();
        // A lost context would keep answering, so its code ends the loop as an empty queue does.
        if (code == GL_NO_ERROR || code == kContextLost)
            return;
    }
}

// Writes monitors, back buffers and surfaces to the log. It is also called from the out-of-memory
// handlers, and without a logger it does nothing.
void Graphics::logDiagnostics(const QString &titleSuffix) const
{
    Logger *logger = Logger::instance();
    if (!logger)
        return;
    logger->log(QStringLiteral("===== GRAPHICS DIAGNOSTICS%1 =====").arg(titleSuffix));
    logger->log(QStringLiteral("Monitors: %1 Active: %2").arg(monitorCount()).arg(activeMonitorCount()));
    for (int m = 0; m < monitorCount(); ++m) {
        const MonitorInfo *record = monitorRecord(m);
        if (!record || !record->_inUse)
            continue;
        const QSize back = record->_backbuffer ? QSize(record->_backbuffer->width(), record->_backbuffer->height())
                                               : QSize(0, 0);
        logger->log(QStringLiteral("ScreenRect: %1\tWindowRect: %2\tSurfaceRect: %3\tCanvasRect: %4\tBackBufferSize: %5")
                        .arg(rectToString(screenRect(m)), rectToString(windowRect(m)), rectToString(surfaceRect(m)),
                             rectToString(canvasRect(m)), sizeToString(back)));
        QStringList sizes;
        for (auto it = record->_sharedMultisampleFBOs.cbegin(); it != record->_sharedMultisampleFBOs.cend(); ++it) {
            // An expired entry stands for a buffer already freed; it stays in the map until its
            // size is asked for again and is not counted.
            if (!it.value().expired())
                sizes << QStringLiteral("%1x%2").arg(it.key().width()).arg(it.key().height());
        }
        logger->log(QStringLiteral("Shared multisampleFBOs Count: %1\tSizes: %2").arg(sizes.size()).arg(sizes.join(QStringLiteral(", "))));
    }
    int multisample = 0, video = 0, framebuffer = 0, simple = 0;
    // The sums are doubles because they can pass the int range: 300 surfaces of 3840 by 2160 make
    // 2,488,320,000 pixels.
    double pixelsAll = 0, pixelsMultisample = 0, pixelsVideo = 0, pixelsFramebuffer = 0, pixelsSimple = 0;
    QList<ZTSurfaceRef> surfaces;
    // The references are copied first, so the surfaces stay alive while they are logged and no log
    // call runs inside the table's own loop.
    _surfaces.forEach([&surfaces](quint64, const ZTSurfaceRef &surface) { surfaces.append(surface); });
    for (const ZTSurfaceRef &entry : qAsConst(surfaces)) {
        const ZTSurfaceBase &surface = *entry;
        const QString kind = surfaceKind(surface);
        logger->log(QStringLiteral("Surface\t%1\t%2").arg(QStringLiteral("%1x%2").arg(surface.width()).arg(surface.height()), kind));
        // One factor is made a double before the product, which is then not computed in int.
        const double pixels = double(surface.width()) * surface.height();
        pixelsAll += pixels;
        // Each surface is counted in one group, so the four group counts add up to the number
        // listed, and likewise for the pixels.
        if (surface.isVideo()) {
            ++video;
            pixelsVideo += pixels;
        } else if (surface.isMultisample()) {
            ++multisample;
            pixelsMultisample += pixels;
        } else if (surface.isFrameBuffer()) {
            ++framebuffer;
            pixelsFramebuffer += pixels;
        } else {
            ++simple;
            pixelsSimple += pixels;
        }
    }
    logger->log(QStringLiteral("Surfaces: %1\tMultisample FBO: %2\tVideo FBO: %3\tFBO: %4\tSimple: %5")
                    .arg(_surfaces.size()).arg(multisample).arg(video).arg(framebuffer).arg(simple));
    // Format 'f' without decimals writes large totals in full instead of with an exponent. The
    // order is all, multisample, video, frame buffer, simple, as in the line before.
    logger->log(QStringLiteral("Pixels: %1, %2, %3, %4, %5")
                    .arg(pixelsAll, 0, 'f', 0).arg(pixelsMultisample, 0, 'f', 0).arg(pixelsVideo, 0, 'f', 0)
                    .arg(pixelsFramebuffer, 0, 'f', 0).arg(pixelsSimple, 0, 'f', 0));
}

} // namespace zentrel
