// The display: the script's `display` object, the monitor records, the run window and canvas
// layout, unit conversions and frame durations. One per process; `Graphics` implements it.
#pragma once

#include "values/Measure.h"
#include "model/PropertyBag.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "app/ZTRunLoop.h"
#include "platform/ClockUnits.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QImage;
class QPixmap;

namespace zentrel {

class MediaRequest;
class VisualStimulus;
class ZTColor;
class ZTFontBase;

class GraphicsBase : public PropertyBag, public ZTUpdateList, public IUpdatable
{
public:
    // One monitor. Rectangles are logical pixels; screenRect sits at the origin.
    class MonitorInfoBase
    {
    public:
        virtual ~MonitorInfoBase() = default;
        virtual void saveReportedPhysicalSize();
        virtual void physicalSizeChanged() {}
        // False once the system has taken the screen away; the record then counts as missing.
        virtual bool isPresent() const { return true; }

        QString _name;
        QRect screenRect;
        // The part of the screen the run may use (a response view takes the rest); empty for
        // the whole screen.
        QRect subScreenRect;
        QRect desktopRect;
        QRect canvasRect;
        QRect surfaceRect;
        double screenScale = 1.0;
        double _dpiX = 0.0;
        double _dpiY = 0.0;
        double _physicalWidth = 0.0;  // mm
        double _physicalHeight = 0.0; // mm
        double _reportedPhysicalWidth = 0.0;
        double _reportedPhysicalHeight = 0.0;
        double _refreshRate = 0.0;
        int _colorDepth = 0;
        bool _backBufferChanged = false;
        bool _listsChanged = false;
        // Drawn into the run window's buffer ahead of its swap, unchanged since.
        bool _composed = false;
        bool _inUse = false;
    };

    // The display, a new Graphics on first use. A display made before the first call becomes
    // the instance itself; its destructor clears the pointer.
    static GraphicsBase *instance();
    // The existing display or null; never creates one.
    static GraphicsBase *existingInstance();

    explicit GraphicsBase(const QString &implementationName = QString());
    ~GraphicsBase() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    // The run loop's pump: update(true) while the auto-update flag is set, else true.
    bool update() override;

    QString implementationName() const { return _implementationName; }

    virtual bool supportsMultipleMonitors() const { return _multipleMonitors; }
    void setMultipleMonitorsSupported(bool on) { _multipleMonitors = on; }
    // Test override of hasWindowLayout (kept until the process ends).
    void setWindowLayout(bool on) { _windowLayoutOverride = on ? 1 : 0; }
    // Registers a monitor the script uses; the GL work waits for prepareMonitors.
    virtual void prepareMonitor(int monitor)
    {
        if (!_preparedMonitors.contains(monitor))
            _preparedMonitors << monitor;
    }
    const QList<int> &preparedMonitors() const { return _preparedMonitors; }
    // A new Script starts with no monitor prepared.
    virtual void resetForNewScript() { _preparedMonitors.clear(); }
    // The surfaces, sprites and monitor states of the last run.
    virtual void releaseRunResources() { _preparedMonitors.clear(); }

    // Layout settings.
    virtual void setCanvasSize(const ScriptExpression &width, const ScriptExpression &height);
    virtual void setCanvasPosition(const ScriptExpression &x, const ScriptExpression &y);
    virtual void setCanvasAspectRatio(const ScriptValue &width, const ScriptValue &height);
    virtual void setWindowSize(const ScriptExpression &width, const ScriptExpression &height);
    virtual void setWindowAspectRatio(const ScriptValue &width, const ScriptValue &height);
    virtual void resetLayoutSettings();
    virtual bool hasCanvas() const;
    virtual bool hasWindowLayout() const;
    bool isFullSizeWindow();

    // Rectangles and extents; a missing monitor answers 0 or a null rectangle.
    virtual int screenWidth(int monitor) const;
    virtual int screenHeight(int monitor) const;
    virtual int windowWidth(int monitor) const;
    virtual int windowHeight(int monitor) const;
    virtual int canvasWidth(int monitor) const;
    virtual int canvasHeight(int monitor) const;
    int surfaceHeight(int monitor) const;
    virtual const QRect &surfaceRect(int monitor) const;
    // The monitor's drawing area.
    QRect monitorRect(int monitor) const { return surfaceRect(monitor); }
    const QRect &screenRect(int monitor) const;
    virtual const QRect &windowRect(int monitor) const;
    virtual const QRect &desktopRect(int monitor) const;
    virtual const QRect &canvasRect(int monitor) const;
    void setSurfaceHeight(int monitor, int height);

    // Life of a run.
    virtual bool initialize();
    virtual void reset() {}
    virtual bool initializeLayoutRects(int monitor);
    virtual bool prepareMonitors() { return false; }

    // Conversions. Axis 0 is horizontal, 1 vertical.
    virtual Measure measureToPixels(double value, int axis, int unit, int referenceWidth,
                                    int referenceHeight, int monitor) const;
    virtual Measure measureToCanvasPixels(double value, int axis, int unit, int monitor) const;
    virtual Measure inchesToPixels(double value, int axis, int monitor) const;
    virtual Measure millimetresToPixels(double value, int axis, int monitor) const;
    virtual Measure centimetresToPixels(double value, int axis, int monitor) const;
    virtual Measure toPercentMeasure(const ScriptValue &value, int axis, int unit,
                                     int monitor) const;
    double getMillimetres(const ScriptValue &value, int axis, int monitor) const;
    // The value in pixels, percent for a value without a unit, truncated.
    int expressionToPixels(ScriptExpression &expression, int axis, int monitor) const;

    virtual bool clipToCanvas(QRect &target, QRect &source, int monitor) const;
    QPoint windowPointToCanvas(const QPoint &point, int monitor) const;
    QPoint canvasPointToWindow(const QPoint &point, int monitor) const;
    void canvasRectToWindow(QRect &rect, int monitor) const;
    int monitorAt(const QPointF &point) const;
    int monitorAtGlobalPoint(const QPoint &global, QPoint &local) const;
    QPoint mapToGlobal(const QPoint &point, int monitor) const;
    // The topmost drag source staged under the monitor-local point; null without one.
    virtual VisualStimulus *dropSourceAt(const QPoint &point, int monitor) const;
    // For the automatic responder: a drag source of the target's monitor to drop on the target,
    // drawn at random among those whose centre is not inside it already; null without one.
    virtual VisualStimulus *randomDropTarget(VisualStimulus *target);
    static void fitSize(QSize &size, const QSize &bounds);
    static void scaleToFit(double &width, double &height, double boundWidth, double boundHeight);

    qint64 msToFrames(qint64 ms) const;
    qint64 framesToMs(qint64 frames) const;
    qint64 roundToFrames(qint64 ms) const;

    // Monitor records.
    int monitorCount() const { return _monitors.size(); }
    // The record, null for a number outside the list or a screen that is gone.
    const MonitorInfoBase *monitorInfo(int monitor) const;
    MonitorInfoBase *monitorInfo(int monitor);
    QString monitorName(int monitor) const;
    int colorDepth(int monitor) const;
    double refreshRate(int monitor) const;
    double framePeriod(int monitor) const;
    float physicalWidthMm(int monitor) const;
    float physicalHeightMm(int monitor) const;
    bool isMonitorActive(int monitor) const;
    bool isValidMonitor(int monitor) const;
    int activeMonitorCount() const;
    // The list owns the record from now on.
    void addMonitor(MonitorInfoBase *record, bool atFront);
    void setPhysicalSize(int monitor, double widthMm, double heightMm);

    // Small answers of the presentation layer.
    bool findNamedObject(const QString &name, QObject *&object) const;
    virtual bool canStageRect(const QRect &rect, int monitor) const;
    virtual bool checkPresentation() { return true; }
    virtual bool recoverPresentation() { return false; }
    // Held through GraphicsGuard, which ends only what it began. Nothing needs guarding here.
    virtual bool beginGuard(int first, int second);
    virtual bool endGuard() { return true; }
    virtual bool hasHardwareKeyboard() const { return true; }
    virtual bool hasResponseView() const { return _responseView; }
    // Frame pacing (the vertical-blank pacer answers for Graphics).
    virtual bool isFrameDue() { return true; }
    virtual void setScenePending() {}
    virtual bool waitForVerticalBlank() { return false; }
    // The last vertical blank the pacer waited for: its msc and time, the time on the pacer's
    // timeline where it keeps one; false when there is none.
    virtual bool lastVerticalBlank(qint64 &msc, MonotonicTime &time) const
    {
        Q_UNUSED(msc) Q_UNUSED(time) return false;
    }
    // The pacer's timeline of blanks, where it keeps one (a timer standing in for blanks keeps
    // none: -1 and the clock's origin): the msc of the first blank after a time, at which what
    // was swapped then reached the screen, and the time of blank msc.
    virtual qint64 blankAfter(MonotonicTime time) const
    {
        Q_UNUSED(time) return -1;
    }
    virtual MonotonicTime blankTime(qint64 msc) const
    {
        Q_UNUSED(msc) return MonotonicTime();
    }
    // The main run window's last buffer swap; the clock's origin before the first.
    virtual MonotonicTime lastSwapTime() const { return MonotonicTime(); }
    // 0 NotSupported, 1 WaitForVerticalBlank, 2 GetVerticalBlankStatus, 3 DXGIWaitForVBlankMode.
    virtual int videoSyncMode() const { return 0; }

    // ---- Surfaces, staging, the frame update and flip ----
    // Surface handles are opaque 64-bit ids, never reused; 0 is none.
    enum MultisampleOption { NoMultisample = 0, Multisample = 1, SharedMultisample = 2 };
    enum ListKind { AnimationList = 1, SpriteList = 2 };
    enum ChangeFlag { SpriteRestaged = 2, AnimationStaged = 4 };
    // A frame-buffer surface of the logical size on a monitor in use; false after a report.
    virtual bool createFramebufferSurface(const QSize &size, quint64 &handle, void *unused, int monitor,
                                          int multisample);
    // True at once when the handle is set (created false), else a new surface (created true).
    bool ensureFramebufferSurface(const QSize &size, quint64 &handle, void *unused, bool *created,
                                  int monitor, int multisample);
    // Always true; an unknown handle changes nothing.
    virtual bool releaseSurface(quint64 handle);
    // A texture surface of the logical size from the cached image (colour-keyed on request);
    // the companion is left as it is. False after a report; the handle is then untouched.
    virtual bool createBitmapSurface(const QString &path, const QSize &size, bool keyed,
                                     const ZTColor &keyColor, quint64 &handle, void *companion,
                                     int monitor);
    bool ensureBitmapSurface(const QString &path, const QSize &size, bool keyed,
                             const ZTColor &keyColor, quint64 &handle, void *companion, int monitor)
    {
        return handle != 0 || createBitmapSurface(path, size, keyed, keyColor, handle, companion, monitor);
    }
    // A texture surface holding a circle (0), rectangle (1, any other value) or triangle (2).
    virtual bool createShapeSurface(const QSize &size, int shape, const ZTColor &fill,
                                    const ZTColor &background, quint64 &handle, void *companion,
                                    int monitor);
    bool ensureShapeSurface(const QSize &size, int shape, const ZTColor &fill,
                            const ZTColor &background, quint64 &handle, void *companion, int monitor)
    {
        return handle != 0 || createShapeSurface(size, shape, fill, background, handle, companion, monitor);
    }
    // Fills of frame-buffer surfaces; handle 0 in fillSurface is the monitor's back buffer.
    // fillSurfaceRect answers true also when the fill itself failed (reported).
    virtual bool fillSurface(quint64 handle, const ZTColor &color, int monitor);
    virtual bool fillSurfaceRect(quint64 handle, const QRect &rect, const ZTColor &color, int monitor,
                                 bool blend);
    // The monitor's back buffer and run window cleared to the colour.
    virtual bool clearScreen(const ZTColor &color, int monitor);
    // Motion kind 0 still (into the back buffer or the target surface), 1 animated, 2 drag source.
    virtual bool stage(const QRect &target, quint64 surface, const QRect &source, double rotation, double scale,
                       bool colorKeyed, quint64 targetSurface, int monitor, int motionKind,
                       VisualStimulus *stimulus);
    virtual bool unstageSurface(quint64 handle, int listKind, VisualStimulus *stimulus);
    // The per-frame step: false when staging or presenting failed.
    bool update(bool present);
    // Presents every changed monitor in use; false at the first failing monitor. A monitor
    // composed since and not changed after is only swapped.
    virtual bool flip(int changeFlags) { Q_UNUSED(changeFlags) return true; }
    // Draws what flip would present into each run window's buffer ahead of the swap, so that
    // flip then only swaps; a monitor it cannot compose is presented whole by flip. False when
    // frames cannot be presented.
    virtual bool compose(int changeFlags) { Q_UNUSED(changeFlags) return true; }

    void addActiveAnimation(VisualStimulus *stimulus);
    void addSprite(VisualStimulus *stimulus);
    bool isActiveAnimation(VisualStimulus *stimulus) const { return _activeAnimations.contains(stimulus); }
    bool isSprite(VisualStimulus *stimulus) const { return _sprites.contains(stimulus); }
    bool hasRunningAnimation() const;
    virtual void clearActiveAnimations() { _activeAnimations.clear(); }
    virtual bool removeActiveAnimation(VisualStimulus *stimulus);
    virtual bool removeSprite(VisualStimulus *stimulus);
    virtual void clearSprites() { _sprites.clear(); }

    bool isScrollable() const { return _scrollable; }
    bool isAutoUpdate() const { return _autoUpdate; }
    void setAutoUpdate(bool on) { _autoUpdate = on; }
    bool isInUpdate() const { return _inUpdate; }
    // The redraw-pending flag or a monitor's back-buffer-changed, lists-changed or composed mark.
    bool hasPendingRedraw() const;
    bool isRedrawPendingFlag() const { return _redrawPending; }
    void setRedrawPending(bool on) { _redrawPending = on; }

    // ---- Capture ----
    // All run windows as a PNG media result of the run; false (nothing left queued) when the
    // results queue refuses the file or the capture is not written.
    virtual bool captureScreen();
    // The full path chosen for the last capture; empty before the first.
    QString screenCapturePath() const { return _screenCapturePath; }
    // The cached image under the key painted into the rectangle (logical pixels) of a
    // frame-buffer surface; the flag and colour are not used by the OpenGL display.
    virtual bool writeBitmap(const QString &key, quint64 handle, const QRect &rect, bool flag,
                             const ZTColor &color, int monitor)
    {
        Q_UNUSED(key) Q_UNUSED(handle) Q_UNUSED(rect) Q_UNUSED(flag) Q_UNUSED(color) Q_UNUSED(monitor)
        return false;
    }

    // One line per monitor and one of flags into the runtime log.
    void logGraphicsInfo() const;

    // Images, text and fills, drawn by Graphics; here nothing is cached or drawn.
    // Rectangles are logical pixels.
    virtual bool bufferImage(const QString &, const MediaRequest &, bool) { return false; }
    virtual bool bufferAnimatedGif(const QString &, const MediaRequest &) { return false; }
    virtual bool cachedImage(const QString &, QImage &) const { return false; }
    virtual bool cachedPixmap(const QString &, QPixmap &) const { return false; }
    virtual bool cachedImageSize(const QString &, QSize &) const { return false; }
    virtual bool applyTransparentColorKey(const QString &, const ZTColor &) { return false; }
    // size: in the box the text may use, out the size it needs.
    virtual bool textExtent(const QString &, const ZTFontBase &, int, QSize &, int) { return false; }
    // An empty rectangle draws nothing and answers true.
    virtual bool fillRect(const QRect &, float, float, const ZTColor &, int, bool) { return false; }
    // The names the stimuli use.
    bool loadImage(const QString &path, const MediaRequest &request, bool wait)
    {
        return bufferImage(path, request, wait);
    }
    bool imageSize(const QString &path, QSize &size) const { return cachedImageSize(path, size); }
    bool bufferAnimatedImage(const QString &path, const MediaRequest &request)
    {
        return bufferAnimatedGif(path, request);
    }
    // The size a text needs in the font on the monitor: width and height give the box (a width
    // of 0: no wrapping but at line breaks) and take the size; false when nothing was measured.
    bool calcTextSize(const QString &text, const ZTFontBase &font, int alignment, int &width, int &height,
                      int monitor);
    // The size a text needs when it may use the given width, left aligned.
    QSize textExtentForWidth(const QString &text, const ZTFontBase &font, int width, int monitor);
    bool calcTextRect(const QString &text, const ZTFontBase &font, int alignment, QSize &size,
                      int monitor)
    {
        return textExtent(text, font, alignment, size, monitor);
    }
    bool eraseRect(const QRect &rect, float rotation, float scale, const ZTColor &color,
                   int monitor, bool blend)
    {
        return fillRect(rect, rotation, scale, color, monitor, blend);
    }

protected:
    void setResponseView(bool on) { _responseView = on; }
    void setWindowRect(const QRect &rect) { _windowRect = rect; }
    QRect &windowRectRef() { return _windowRect; }
    void deleteMonitors();
    const QList<MonitorInfoBase *> &monitors() const { return _monitors; }
    // The window settings, for an implementation's own window step.
    bool windowAspectRatioSet() const { return windowAspectWidth() > 0 && windowAspectHeight() > 0; }
    double windowAspectWidth() const { return _windowAspectWidth.toDouble(); }
    double windowAspectHeight() const { return _windowAspectHeight.toDouble(); }
    bool hasWindowWidth() const { return !_windowWidth.isEmpty(); }
    bool hasWindowHeight() const { return !_windowHeight.isEmpty(); }
    int windowWidthSetting(int monitor) { return expressionToPixels(_windowWidth, 0, monitor); }
    int windowHeightSetting(int monitor) { return expressionToPixels(_windowHeight, 1, monitor); }

private:
    ScriptExpression _canvasWidth;
    ScriptExpression _canvasHeight;
    ScriptExpression _canvasX;
    ScriptExpression _canvasY;
    ScriptValue _canvasAspectWidth;
    ScriptValue _canvasAspectHeight;
    ScriptExpression _windowWidth;
    ScriptExpression _windowHeight;
    ScriptValue _windowAspectWidth;
    ScriptValue _windowAspectHeight;
    QList<MonitorInfoBase *> _monitors;
    QRect _windowRect;
    QHash<QString, QObject *> _namedObjects; // owned; nothing in the system adds to it
    QString _implementationName;
    bool _tablet = false;
    bool _scrollable = false;
    bool _responseView = false;
    bool _autoUpdate = true;
    bool _inUpdate = false;
    bool _redrawPending = false;
    QList<VisualStimulus *> _activeAnimations;
    QList<VisualStimulus *> _sprites;
    bool _multipleMonitors = false;
    int _windowLayoutOverride = -1;
    QList<int> _preparedMonitors;
    QString _screenCapturePath;
};

// Begins a guard of the display for its scope and ends it only when it was begun.
class GraphicsGuard
{
public:
    GraphicsGuard(GraphicsBase *display, int first, int second)
        : _display(display), _begun(display && display->beginGuard(first, second))
    {
    }
    ~GraphicsGuard()
    {
        if (_begun)
            _display->endGuard();
    }
    GraphicsGuard(const GraphicsGuard &) = delete;
    GraphicsGuard &operator=(const GraphicsGuard &) = delete;

private:
    GraphicsBase *_display;
    bool _begun;
};

} // namespace zentrel
