/*
 * Keeps the monitor records, window and canvas layout of a stimulus display, converts script
 * measures into pixels, and drives one frame at a time. Extents fall back along a chain of canvas,
 * window, sub-screen and whole screen, so the rectangle queries have an answer before any layout
 * is set. initializeLayoutRects evaluates the layout expressions, window before canvas, and the
 * unit conversions then read the rectangles it stored. For each due frame, update stages the
 * animations, then the sprites with a pending restage, and hands the result to flip. The surface
 * calls here do no drawing: they fail or report success without any work.
 */
#include "graphics/GraphicsBase.h"

#include "flow/Defaults.h"
#include "script/Logger.h"
#include "script/Script.h"
#include "script/Util.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "net/ResultsManager.h"
#include "app/QtUtil.h"
#include "graphics/Graphics.h"
#include "app/RunWindow.h"

#include <QDebug>
#include <QFontMetrics>

#include <cmath>
#include <limits>

namespace zentrel {

namespace {

// Set by the first GraphicsBase constructed and cleared by the destructor of that same object.
GraphicsBase *theInstance = nullptr;

// Has static storage so that the functions returning a const QRect & can refer to it when a
// monitor has no record. Its width and height are 0 and isValid() is false.
const QRect kNullRect;

// Every double that becomes an integer goes through here: NaN (a 0/0) gives 0, infinities and
// out-of-range values the nearest 32-bit end.
int toInt32(double x)
{
    // Tested first because NaN fails both range comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(x))
        return 0;
    if (x >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Callers that want the nearest
    // integer use roundToInt32.
    return int(x);
}

// Halves go up, not away from zero: 2.5 gives 3, but -2.5 gives -2.
int roundToInt32(double x) { return toInt32(std::floor(x + 0.5)); }

// The record of a monitor number, null outside the list or for a screen that is gone.
inline const GraphicsBase::MonitorInfoBase *presentRecord(const QList<GraphicsBase::MonitorInfoBase *> &monitors,
                                                          int monitor)
{
    if (monitor < 0 || monitor >= monitors.size())
        return nullptr;
    const GraphicsBase::MonitorInfoBase *record = monitors.at(monitor);
    // The list may hold null entries, so a valid index alone does not mean there is a record.
    return record && record->isPresent() ? record : nullptr;
}

// The screen's usable part: the sub-screen when one is set, else the whole screen.
inline const QRect &usableScreenOf(const GraphicsBase::MonitorInfoBase &record)
{
    const QRect &sub = record.subScreenRect;
    return sub.width() != 0 && sub.height() != 0 ? sub : record.screenRect;
}

// The canvas along the axis, else the window, else the usable screen; 0 without either. Runs
// for every percentage on every moving frame: one record, no further look-up.
int canvasExtentOf(const GraphicsBase::MonitorInfoBase *record, const QRect &window, int axis)
{
    // A missing record only skips the canvas; the window is shared by all monitors and still
    // counts. With a canvas 800 wide in a window 1024 wide the result is 800, and 1024 once the
    // canvas is emptied.
    if (record) {
        const int canvas = axis == 1 ? record->canvasRect.height() : record->canvasRect.width();
        if (canvas > 0)
            return canvas;
    }
    const int windowExtent = axis == 1 ? window.height() : window.width();
    if (windowExtent > 0)
        return windowExtent;
    if (!record)
        return 0;
    const QRect &screen = usableScreenOf(*record);
    return axis == 1 ? screen.height() : screen.width();
}

// The unit conversions, shared by the single-unit calls and the per-frame path.
Measure physicalToPixels(const GraphicsBase::MonitorInfoBase *record, double millimetres, int axis)
{
    if (!record)
        return Measure();
    const double size = axis == 1 ? record->_physicalHeight : record->_physicalWidth;
    // A physical size of 0 means the scale is unknown; the empty Measure avoids the division by
    // zero below.
    if (size == 0.0)
        return Measure();
    // The whole screen is used here, not the sub-screen, because the physical size is set against
    // it. With 1920 pixels over 480 mm, 10 mm become 1920 * 10 / 480 = 40 pixels.
    const int extent = axis == 1 ? record->screenRect.height() : record->screenRect.width();
    return Measure(roundToInt32(extent * millimetres / size), UNIT_PX);
}

Measure pointsToPixels(const GraphicsBase::MonitorInfoBase *record, double value, int axis)
{
    if (!record)
        return Measure();
    // Points are rounded to a whole number without their sign before scaling, so 10.5 counts as
    // 11. At 96 dpi, 12 points become 12 * 96 / 72 = 16 pixels.
    const int points = roundToInt32(std::fabs(value));
    const int dpi = toInt32(axis == 1 ? record->_dpiY : record->_dpiX);
    return Measure(toInt32(double(mulDivRound(points, dpi, 72))), UNIT_PX);
}

Measure percentToPixels(double value, int extent)
{
    // The product is formed in double, so a large percentage cannot overflow an int; roundToInt32
    // limits the result. 50 percent of 801 is 400.5 and gives 401.
    return Measure(roundToInt32(extent * value / 100.0), UNIT_PX);
}

// Lets each caller choose what a bare number means: layout expressions and the pixel functions
// take it as a percentage, the millimetre and percent functions as pixels.
int unitOf(const Measure &measure, int defaultUnit)
{
    return measure.unit() == UNIT_NONE ? defaultUnit : measure.unit();
}

// Indexed by videoSyncMode() in logGraphicsInfo, which checks for 0 to 3. The order and the number
// of entries must stay in step with that check.
const char *const kVideoSyncNames[] = {"NotSupported", "WaitForVerticalBlank",
                                       "GetVerticalBlankStatus", "DXGIWaitForVBlankMode"};

// Gives null for a negative number or a monitor without a run window, so callers must test the
// result.
QWidget *runWidgetOf(int monitor)
{
    RunWindow *window = monitor >= 0 ? RunWindow::forMonitor(monitor) : nullptr;
    return window ? window->runWidget() : nullptr;
}

} // namespace

// Takes the snapshot that setPhysicalSize goes back to when it is given no positive size, so it
// has to run while the reported values are still in the two fields.
void GraphicsBase::MonitorInfoBase::saveReportedPhysicalSize()
{
    _reportedPhysicalWidth = _physicalWidth;
    _reportedPhysicalHeight = _physicalHeight;
}

GraphicsBase *GraphicsBase::instance()
{
    // The result of new is not stored here because the base constructor puts the object into
    // theInstance.
    if (!theInstance)
        new Graphics(); // process-wide; lives until the program ends
    return theInstance;
}

// Unlike instance(), creates nothing, so the result may be null.
GraphicsBase *GraphicsBase::existingInstance() { return theInstance; }

// Unregistered: an object in the current Script's element map would be deleted with it.
GraphicsBase::GraphicsBase(const QString &implementationName)
    : PropertyBag(IT_DISPLAY, QString(), nullptr, true), _implementationName(implementationName)
{
    // The first object stays the shared one; a later one works on its own and does not replace it.
    if (!theInstance)
        theInstance = this;
}

GraphicsBase::~GraphicsBase()
{
    // Only the registered object may clear the pointer, or destroying a second one would make
    // instance() build another display while the first is still alive.
    if (theInstance == this)
        theInstance = nullptr;
    // The named objects and the monitor records belong to this object. The run loop is told last,
    // if it still exists, so that it keeps no pointer to a destroyed display.
    qDeleteAll(_namedObjects);
    _namedObjects.clear();
    deleteMonitors();
    if (g_runLoop)
        g_runLoop->remove(this);
}

// Ends the life of every record, and with it any pointer from monitorInfo and any rectangle
// reference into a record.
void GraphicsBase::deleteMonitors()
{
    qDeleteAll(_monitors);
    _monitors.clear();
}

bool GraphicsBase::update()
{
    // With automatic updates off this does nothing and still reports success; a frame is then made
    // only by calling update(bool).
    return _autoUpdate ? update(true) : true;
}

// Returns true without work when no frame is due. A failing animation ends the frame at once, a
// failing sprite ends the sprite pass, and in both cases nothing is flipped. Each exit after
// _inUpdate is set has to reset it and call setScenePending.
bool GraphicsBase::update(bool present)
{
    if (!isFrameDue())
        return true;
    bool result = true;
    _inUpdate = true;
    bool changed = false;
    int flags = 0;
    // Loops over a copy, since stage() may lead to a change of _activeAnimations, which would
    // disturb a loop over the list itself.
    const QList<VisualStimulus *> animations = _activeAnimations;
    for (VisualStimulus *stimulus : animations) {
        if (!stimulus->isAnimating())
            continue;
        if (!stimulus->stage()) {
            reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("activeAnimations[i]->stage()")), __LINE__,
                              __FILE__);
            _inUpdate = false;
            setScenePending();
            return false;
        }
        changed = true;
        flags |= AnimationStaged;
    }
    // A true result counts as a change even if nothing was staged, so the frame can be flipped
    // with flags still 0.
    if (ZTUpdateList::update())
        changed = true;
    bool staged = true;
    const int count = _sprites.size();
    // The count is taken once, so sprites appended while staging wait for the next update. The
    // second test keeps the index valid if staging shortens the list.
    for (int i = 0; i < count && i < _sprites.size(); ++i) {
        VisualStimulus *stimulus = _sprites.at(i);
        if (!stimulus->isRestagePending())
            continue;
        if (!stimulus->stage()) {
            reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("_spriteList[i]->stage()")), __LINE__,
                              __FILE__);
            result = false;
            staged = false;
            break;
        }
        // Cleared only after a successful stage, so a sprite that failed is tried again at the
        // next update.
        stimulus->setRestagePending(false);
        changed = true;
        flags |= SpriteRestaged;
    }
    if (staged && changed) {
        if (present) {
            // A failed flip counts as an error only if recoverPresentation() fails too.
            if (!flip(flags) && !recoverPresentation())
                result = false;
        } else {
            // Nothing was shown, so the change is remembered here for hasPendingRedraw().
            _redrawPending = true;
        }
    }
    _inUpdate = false;
    setScenePending();
    return result;
}

// True when an update ran without presenting, or when a monitor record still carries one of its
// change flags. Null records are skipped, but records of screens that are gone are still asked.
bool GraphicsBase::hasPendingRedraw() const
{
    if (_redrawPending)
        return true;
    for (const MonitorInfoBase *record : _monitors) {
        if (record && (record->_backBufferChanged || record->_listsChanged || record->_composed))
            return true;
    }
    return false;
}

void GraphicsBase::addActiveAnimation(VisualStimulus *stimulus)
{
    // Keeps each stimulus in the list once; a second entry would stage it twice per frame, and
    // removeActiveAnimation takes out only one.
    if (!_activeAnimations.contains(stimulus))
        _activeAnimations.append(stimulus);
}

void GraphicsBase::addSprite(VisualStimulus *stimulus)
{
    if (!_sprites.contains(stimulus))
        _sprites.append(stimulus);
}

// A stimulus can stay in the list after it stops animating, so a list that is not empty is no
// answer by itself.
bool GraphicsBase::hasRunningAnimation() const
{
    for (const VisualStimulus *stimulus : _activeAnimations) {
        if (stimulus->isAnimating())
            return true;
    }
    return false;
}

bool GraphicsBase::createFramebufferSurface(const QSize &size, quint64 &handle, void *unused, int monitor,
                                            int multisample)
{
    Q_UNUSED(size) Q_UNUSED(unused) Q_UNUSED(multisample)
    handle = 0;
    // Scripts count monitors from 1, hence the added 1; widening to qint64 first keeps the sum
    // from overflowing.
    raiseErrorWithNumber(87, qint64(monitor) + 1);
    return false;
}

bool GraphicsBase::releaseSurface(quint64 handle)
{
    Q_UNUSED(handle)
    return true;
}

bool GraphicsBase::ensureFramebufferSurface(const QSize &size, quint64 &handle, void *unused, bool *created,
                                            int monitor, int multisample)
{
    const bool make = handle == 0;
    // Set before the attempt, so it says that a surface had to be made, not that making it worked.
    // A handle other than 0 is kept as it is, and size and multisample are then not looked at.
    if (created)
        *created = make;
    return !make || createFramebufferSurface(size, handle, unused, monitor, multisample);
}

// Without a drawing implementation there is no monitor to make a surface on.
bool GraphicsBase::createBitmapSurface(const QString &, const QSize &, bool, const ZTColor &, quint64 &, void *,
                                       int monitor)
{
    raiseErrorWithNumber(87, qint64(monitor) + 1);
    return false;
}

bool GraphicsBase::createShapeSurface(const QSize &, int, const ZTColor &, const ZTColor &, quint64 &, void *,
                                      int monitor)
{
    raiseErrorWithNumber(87, qint64(monitor) + 1);
    return false;
}

bool GraphicsBase::fillSurface(quint64, const ZTColor &, int) { return false; }

bool GraphicsBase::fillSurfaceRect(quint64, const QRect &, const ZTColor &, int, bool) { return false; }

bool GraphicsBase::clearScreen(const ZTColor &, int) { return false; }

bool GraphicsBase::stage(const QRect &target, quint64 surface, const QRect &source, double rotation, double scale,
                         bool colorKeyed, quint64 targetSurface, int monitor, int motionKind,
                         VisualStimulus *stimulus)
{
    Q_UNUSED(target) Q_UNUSED(surface) Q_UNUSED(source) Q_UNUSED(rotation) Q_UNUSED(scale) Q_UNUSED(colorKeyed)
    Q_UNUSED(targetSurface) Q_UNUSED(monitor) Q_UNUSED(motionKind) Q_UNUSED(stimulus)
    return reportSourceError(QStringLiteral("Attempt to stage non-surface!"), __LINE__, __FILE__);
}

// Only takes the stimulus off the list named by listKind; any other kind changes nothing and still
// succeeds. The surface itself is not released here.
bool GraphicsBase::unstageSurface(quint64 handle, int listKind, VisualStimulus *stimulus)
{
    Q_UNUSED(handle)
    if (listKind == AnimationList)
        _activeAnimations.removeAll(stimulus);
    else if (listKind == SpriteList)
        _sprites.removeAll(stimulus);
    return true;
}

bool GraphicsBase::getProperty(int propertyId, ScriptValue &value, int index)
{
    // A script index counts monitors from 1 and -1 stands for no index, so both -1 and 1 select
    // monitor 0, and 2 selects monitor 1.
    const int m = index == -1 ? 0 : index - 1;
    switch (propertyId) {
    case PROP_WIDTH: value = windowWidth(m); return true;
    case PROP_CANVASWIDTH: value = Measure(canvasWidth(m), UNIT_PX); return true;
    case PROP_SCREENHEIGHT: value = screenHeight(m); return true;
    case PROP_CANVASHEIGHT: value = Measure(canvasHeight(m), UNIT_PX); return true;
    case PROP_COLORDEPTH: value = colorDepth(m); return true;
    case PROP_REFRESHRATE: value = refreshRate(m); return true;
    case PROP_SCREENWIDTH: value = screenWidth(m); return true;
    case PROP_HEIGHT: value = windowHeight(m); return true;
    case PROP_REFRESHINTERVAL: {
        const double rate = refreshRate(m);
        // Milliseconds per frame: 50 Hz gives 20. An unknown rate gives 0 instead of a division by
        // zero.
        value = rate > 0 ? 1000.0 / rate : 0.0;
        return true;
    }
    default: return false;
    }
}

// The return value is an error number, with 0 for success. An id not handled here also returns 0,
// with the result left cleared; the first switch sorts these out before the arguments are checked.
int GraphicsBase::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    result.clear();
    switch (functionId) {
    case FUNC_GETPIXELSY: case FUNC_GETMMY: case FUNC_GETPIXELSX:
    case FUNC_GETPERCENTY: case FUNC_GETPERCENTX: case FUNC_GETMMX:
        break;
    default:
        return 0;
    }
    if (arguments.size() != 1 && arguments.size() != 2)
        return 102;
    // The optional second argument is a monitor number counted from 1; without it the first
    // monitor is used.
    const int m = arguments.size() == 2 ? toInt32(double(arguments.at(1).toInteger())) - 1 : 0;
    if (!isValidMonitor(m))
        return 101;
    const ScriptValue &value = arguments.at(0);
    const Measure measure = value.toMeasure();
    switch (functionId) {
    case FUNC_GETPIXELSY:
    case FUNC_GETPIXELSX: {
        const int axis = functionId == FUNC_GETPIXELSY ? 1 : 0;
        // A number without a unit is a percentage here: 50 on a canvas 1024 wide gives 512 pixels.
        // The four functions below take such a number as pixels.
        result = measureToCanvasPixels(measure.number(), axis, unitOf(measure, UNIT_PCT), m);
        break;
    }
    case FUNC_GETMMY: result = getMillimetres(value, 1, m); break;
    case FUNC_GETMMX: result = getMillimetres(value, 0, m); break;
    case FUNC_GETPERCENTY: result = toPercentMeasure(value, 1, UNIT_PX, m); break;
    case FUNC_GETPERCENTX: result = toPercentMeasure(value, 0, UNIT_PX, m); break;
    default: break;
    }
    return 0;
}

// ---- Settings ----

void GraphicsBase::setCanvasSize(const ScriptExpression &width, const ScriptExpression &height)
{
    _canvasWidth = width;
    _canvasHeight = height;
}

void GraphicsBase::setCanvasPosition(const ScriptExpression &x, const ScriptExpression &y)
{
    _canvasX = x;
    _canvasY = y;
}

void GraphicsBase::setCanvasAspectRatio(const ScriptValue &width, const ScriptValue &height)
{
    _canvasAspectWidth = width;
    _canvasAspectHeight = height;
}

void GraphicsBase::setWindowSize(const ScriptExpression &width, const ScriptExpression &height)
{
    // Works on copies because evaluating needs a changeable expression and the arguments are
    // const.
    ScriptExpression w = width;
    ScriptExpression h = height;
    // Checked against the usable screen of monitor 0 only; a size equal to the screen is accepted.
    // If either side is too large, both old settings stay in force.
    if (screenWidth(0) >= expressionToPixels(w, 0, 0) && screenHeight(0) >= expressionToPixels(h, 1, 0)) {
        _windowWidth = width;
        _windowHeight = height;
        return;
    }
    reportErrorText(QStringLiteral("The specified window size is larger than the screen."));
}

void GraphicsBase::setWindowAspectRatio(const ScriptValue &width, const ScriptValue &height)
{
    _windowAspectWidth = width;
    _windowAspectHeight = height;
}

// Emptying the window rectangle and each record's canvas and surface sends the rectangle queries
// back to the usable screen until initializeLayoutRects runs again. The screen, desktop and
// physical sizes stay, since they describe the monitor and not the layout.
void GraphicsBase::resetLayoutSettings()
{
    _windowWidth.setValue(ScriptValue());
    _windowHeight.setValue(ScriptValue());
    _canvasWidth.setValue(ScriptValue());
    _canvasHeight.setValue(ScriptValue());
    _canvasX.setValue(ScriptValue());
    _canvasY.setValue(ScriptValue());
    _windowAspectWidth.clear();
    _windowAspectHeight.clear();
    _canvasAspectWidth = 0.0;
    _canvasAspectHeight = 0.0;
    _windowRect = QRect();
    _scrollable = false;
    _responseView = false;
    for (MonitorInfoBase *record : qAsConst(_monitors)) {
        if (record) {
            record->canvasRect = QRect();
            record->surfaceRect = QRect();
        }
    }
}

bool GraphicsBase::hasWindowLayout() const
{
    // A negative override leaves the decision to the settings; 1 forces a window layout, and 0 or
    // any other value rules it out.
    if (_windowLayoutOverride >= 0)
        return _windowLayoutOverride == 1;
    // Either pair must be complete: a width alone makes no window, but with an aspect ratio of 16
    // to 9 it does, and initializeLayoutRects then takes the missing height from the screen.
    return (!_windowWidth.isEmpty() && !_windowHeight.isEmpty())
           || (_windowAspectWidth.toInteger() >= 1 && _windowAspectHeight.toInteger() >= 1);
}

bool GraphicsBase::hasCanvas() const
{
    return (!_canvasWidth.isEmpty() && !_canvasHeight.isEmpty())
           || (_canvasAspectWidth.toInteger() >= 1 && _canvasAspectHeight.toInteger() >= 1);
}

bool GraphicsBase::isFullSizeWindow()
{
    if (_windowWidth.isEmpty() || _windowHeight.isEmpty())
        return false;
    return _windowWidth.evaluate().toInteger() == 100 && _windowHeight.evaluate().toInteger() == 100;
}

// ---- Rectangles ----

const GraphicsBase::MonitorInfoBase *GraphicsBase::monitorInfo(int monitor) const
{
    return presentRecord(_monitors, monitor);
}

GraphicsBase::MonitorInfoBase *GraphicsBase::monitorInfo(int monitor)
{
    // Shares the const look-up. The cast is sound because the list holds pointers to non-const
    // records.
    return const_cast<MonitorInfoBase *>(static_cast<const GraphicsBase *>(this)->monitorInfo(monitor));
}

// The reference may point into the record, so it must not be kept across deleteMonitors().
const QRect &GraphicsBase::screenRect(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? usableScreenOf(*record) : kNullRect;
}

int GraphicsBase::screenWidth(int monitor) const { return screenRect(monitor).width(); }
int GraphicsBase::screenHeight(int monitor) const { return screenRect(monitor).height(); }

const QRect &GraphicsBase::windowRect(int monitor) const
{
    // One window rectangle serves all monitors. It counts only when both extents are positive,
    // whereas windowWidth and windowHeight each judge their own axis.
    return _windowRect.isValid() ? _windowRect : screenRect(monitor);
}

int GraphicsBase::windowWidth(int monitor) const
{
    return _windowRect.width() > 0 ? _windowRect.width() : screenWidth(monitor);
}

int GraphicsBase::windowHeight(int monitor) const
{
    return _windowRect.height() > 0 ? _windowRect.height() : screenHeight(monitor);
}

const QRect &GraphicsBase::canvasRect(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (record && record->canvasRect.isValid())
        return record->canvasRect;
    return windowRect(monitor);
}

// Only a canvas of positive extent counts, as for the window: a canvas computed negative falls
// back to the window here just as canvasRect does.
int GraphicsBase::canvasWidth(int monitor) const
{
    return canvasExtentOf(monitorInfo(monitor), _windowRect, 0);
}

int GraphicsBase::canvasHeight(int monitor) const
{
    return canvasExtentOf(monitorInfo(monitor), _windowRect, 1);
}

const QRect &GraphicsBase::surfaceRect(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    // A surface rectangle exists only after setSurfaceHeight; until then its height is 0 and the
    // window stands in for it.
    if (record && record->surfaceRect.height() != 0)
        return record->surfaceRect;
    return windowRect(monitor);
}

int GraphicsBase::surfaceHeight(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (record && record->surfaceRect.height() != 0)
        return record->surfaceRect.height();
    return windowHeight(monitor);
}

const QRect &GraphicsBase::desktopRect(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? record->desktopRect : screenRect(monitor);
}

void GraphicsBase::setSurfaceHeight(int monitor, int height)
{
    MonitorInfoBase *record = monitorInfo(monitor);
    if (!record)
        return;
    qDebug("setSurfaceHeight(%d, %d) windowHeight=%d", monitor, height, windowHeight(monitor));
    // A surface is never made shorter than the window; a smaller height leaves the old surface and
    // the scroll flag as they were.
    if (height < windowHeight(monitor))
        return;
    QRect rect = windowRect(monitor);
    // QRect's bottom edge is inclusive: top 0 and height 1500 give bottom 1499.
    rect.setBottom(rect.top() + height - 1);
    record->surfaceRect = rect;
    _scrollable = true;
}

// ---- Capture ----

bool GraphicsBase::captureScreen()
{
    const Script *script = Script::current();
    const QString baseName = Path::getBaseName(script ? script->fileName() : QString());
    ResultsManager *results = ResultsManager::instance();
    ZTDataFilePointer result;
    // Without a ResultsManager nothing is captured and the call fails. The media file is added
    // before the image is written, so a failed write has to take the entry back.
    const bool added = results
        && results->addMediaFile(result, _screenCapturePath, baseName, QStringLiteral("screencaptures"),
                                 QStringLiteral("png"));
    if (added && captureScreenToFile(_screenCapturePath))
        return true;
    // Nothing is uploaded for a capture that was not written.
    if (result && results)
        results->discardResult(result);
    return false;
}

// ---- Life of a run ----

bool GraphicsBase::initialize()
{
    if (g_runLoop)
        g_runLoop->add(this);
    return true;
}

// Evaluates the layout settings into _windowRect and the canvas rectangle of one monitor. The
// window comes first because the canvas takes its default size and its centring from it. Fails
// only for a monitor without a record.
bool GraphicsBase::initializeLayoutRects(int monitor)
{
    MonitorInfoBase *record = monitorInfo(monitor);
    if (!record) {
        qDebug("initializeLayoutRects() called with unknown monitor %d", monitor);
        return false;
    }
    if (hasWindowLayout()) {
        // Emptied before the expressions are evaluated, so that a percentage is not measured
        // against the previous window.
        _windowRect = QRect();
        int w = 0;
        int h = 0;
        const double rw = _windowAspectWidth.toDouble();
        const double rh = _windowAspectHeight.toDouble();
        if (rw > 0 && rh > 0) {
            const int refW = _windowWidth.isEmpty() ? record->screenRect.width()
                                                    : expressionToPixels(_windowWidth, 0, monitor);
            const int refH = _windowHeight.isEmpty() ? record->screenRect.height()
                                                     : expressionToPixels(_windowHeight, 1, monitor);
            // The smaller ratio gives the largest rectangle of that shape that fits. For 16 to 9
            // in 1280 by 1024 the factors are 80 and about 113.8, so the window becomes 1280 by
            // 720.
            const double f = std::min(refW / rw, refH / rh);
            w = roundToInt32(f * rw);
            h = roundToInt32(f * rh);
        } else if (!_windowWidth.isEmpty() && !_windowHeight.isEmpty()) {
            w = expressionToPixels(_windowWidth, 0, monitor);
            h = expressionToPixels(_windowHeight, 1, monitor);
        }
        // If neither branch set a size, as can happen when the override forces a layout, this
        // rectangle is invalid and windowRect falls back to the screen.
        _windowRect = QRect(0, 0, w, h);
        qDebug("windowRect = (%d, %d, %d, %d)", 0, 0, w, h);
    }
    if (hasCanvas()) {
        int cw = 0;
        int ch = 0;
        const double rw = _canvasAspectWidth.toDouble();
        const double rh = _canvasAspectHeight.toDouble();
        if (rw > 0 && rh > 0) {
            const int refW = _canvasWidth.isEmpty() ? windowWidth(monitor)
                                                    : expressionToPixels(_canvasWidth, 0, monitor);
            const int refH = _canvasHeight.isEmpty() ? windowHeight(monitor)
                                                     : expressionToPixels(_canvasHeight, 1, monitor);
            const double f = std::min(refW / rw, refH / rh);
            cw = roundToInt32(f * rw);
            ch = roundToInt32(f * rh);
        } else if (!_canvasWidth.isEmpty() && !_canvasHeight.isEmpty()) {
            cw = expressionToPixels(_canvasWidth, 0, monitor);
            ch = expressionToPixels(_canvasHeight, 1, monitor);
        }
        int left;
        int top;
        // The position names the canvas centre, not its corner: x at 640 pixels with a width of
        // 960 gives left 160. Both coordinates must be set; one alone is ignored and the canvas is
        // centred.
        if (!_canvasX.isEmpty() && !_canvasY.isEmpty()) {
            left = expressionToPixels(_canvasX, 0, monitor) - roundToInt32(cw * 0.5);
            top = expressionToPixels(_canvasY, 1, monitor) - roundToInt32(ch * 0.5);
        } else {
            // Centres the canvas in the window. A 4 to 3 canvas in a window of 1280 by 720 is 960
            // by 720, so left is 160 and top is 0.
            left = roundToInt32((windowWidth(monitor) - cw) * 0.5);
            top = roundToInt32((windowHeight(monitor) - ch) * 0.5);
        }
        // Corner points are inclusive, hence the -1: left 160 and width 960 end at 1119.
        record->canvasRect = QRect(QPoint(left, top), QPoint(left + cw - 1, top + ch - 1));
        qDebug("canvasRect = (%d, %d, %d, %d)", left, top, cw, ch);
    }
    return true;
}

// ---- Conversions ----

int GraphicsBase::expressionToPixels(ScriptExpression &expression, int axis, int monitor) const
{
    // A number without a unit counts as a percentage, of the canvas if the monitor has one, else
    // of the window or screen.
    const Measure measure = expression.evaluate().toMeasure();
    return toInt32(measureToCanvasPixels(measure.number(), axis, unitOf(measure, UNIT_PCT), monitor).number());
}

// Unlike measureToCanvasPixels, takes the extents a percentage refers to from the caller. A unit
// it does not know is treated as pixels.
Measure GraphicsBase::measureToPixels(double value, int axis, int unit, int referenceWidth,
                                      int referenceHeight, int monitor) const
{
    switch (unit) {
    case UNIT_CM: return centimetresToPixels(value, axis, monitor);
    case UNIT_IN: return inchesToPixels(value, axis, monitor);
    case UNIT_MM: return millimetresToPixels(value, axis, monitor);
    case UNIT_PCT: return percentToPixels(value, axis == 1 ? referenceHeight : referenceWidth);
    case UNIT_PT: return pointsToPixels(monitorInfo(monitor), value, axis);
    default: return Measure(roundToInt32(value), UNIT_PX);
    }
}

// Runs for every stimulus on every moving frame: one record look-up, and only the numbers the
// unit reads (the canvas only for a percentage).
Measure GraphicsBase::measureToCanvasPixels(double value, int axis, int unit, int monitor) const
{
    // Pixels are settled before any look-up and so need no monitor. The range test relies on
    // UNIT_CM and UNIT_PT being the ends of the convertible units; a unit added outside them would
    // be read as pixels.
    if (unit == UNIT_PX || unit < UNIT_CM || unit > UNIT_PT)
        return Measure(roundToInt32(value), UNIT_PX);
    // May be null. The physical units and points then give an empty Measure, while a percentage
    // can still use the window.
    const MonitorInfoBase *record = presentRecord(_monitors, monitor);
    switch (unit) {
    case UNIT_CM: return physicalToPixels(record, value * 10.0, axis);
    case UNIT_IN: return physicalToPixels(record, value * 25.4, axis);
    case UNIT_MM: return physicalToPixels(record, value, axis);
    case UNIT_PCT: return percentToPixels(value, canvasExtentOf(record, _windowRect, axis));
    case UNIT_PT: return pointsToPixels(record, value, axis);
    default: return Measure(roundToInt32(value), UNIT_PX);
    }
}

Measure GraphicsBase::centimetresToPixels(double value, int axis, int monitor) const
{
    return millimetresToPixels(value * 10.0, axis, monitor);
}

Measure GraphicsBase::inchesToPixels(double value, int axis, int monitor) const
{
    return millimetresToPixels(value * 25.4, axis, monitor);
}

Measure GraphicsBase::millimetresToPixels(double value, int axis, int monitor) const
{
    return physicalToPixels(monitorInfo(monitor), value, axis);
}

Measure GraphicsBase::toPercentMeasure(const ScriptValue &value, int axis, int unit,
                                       int monitor) const
{
    const Measure measure = value.toMeasure();
    const int effective = unitOf(measure, unit);
    // A percentage passes through unchanged, even when the monitor has no canvas to measure
    // against.
    if (effective == UNIT_PCT)
        return Measure(measure.number(), UNIT_PCT);
    const int extent = axis == 1 ? canvasHeight(monitor) : canvasWidth(monitor);
    if (extent == 0)
        return Measure();
    // Pixels keep their fraction: 200 on a canvas 800 wide is 25 percent. Other units are first
    // rounded to whole pixels below, so they can lose a little on the way.
    if (effective == UNIT_PX)
        return Measure(measure.number() * 100.0 / extent, UNIT_PCT);
    const int pixels = toInt32(measureToCanvasPixels(measure.number(), axis, effective, monitor).number());
    return Measure(pixels * 100.0 / extent, UNIT_PCT);
}

double GraphicsBase::getMillimetres(const ScriptValue &value, int axis, int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (!record)
        return 0.0;
    const Measure measure = value.toMeasure();
    const int pixels = toInt32(measureToCanvasPixels(measure.number(), axis, unitOf(measure, UNIT_PX), monitor).number());
    const int extent = axis == 1 ? record->screenRect.height() : record->screenRect.width();
    if (extent == 0)
        return 0.0;
    const double size = axis == 1 ? record->_physicalHeight : record->_physicalWidth;
    // Rounded to whole millimetres although the type is double. With 480 mm over 1920 pixels, 100
    // pixels give 25.
    return double(roundToInt32(size * pixels / extent));
}

// Cuts the target to the canvas and the source by the matching amount, so that the visible part
// keeps its scale. Both rectangles are changed in place.
bool GraphicsBase::clipToCanvas(QRect &target, QRect &source, int monitor) const
{
    const int sw = source.width();
    const int sh = source.height();
    // One scale serves both axes, taken from the widths, or from the heights if the source has no
    // width. It is worked out before either rectangle changes.
    const double k = sw != 0 ? double(target.width()) / sw : sh != 0 ? double(target.height()) / sh : 1.0;
    if (k == 0.0) {
        // Nothing of the source is drawn into an empty target.
        source = QRect(source.topLeft(), QSize(0, 0));
        return true;
    }
    // The old corner is kept because the intersection moves it, and the difference is what was cut
    // off.
    const int tx = target.left();
    const int ty = target.top();
    target = target.intersected(canvasRect(monitor));
    const int nh = roundToInt32(target.height() / k);
    const int nw = roundToInt32(target.width() / k);
    const int oy = roundToInt32((target.top() - ty) / k);
    const int ox = roundToInt32((target.left() - tx) / k);
    // For a source of 100 by 100 at 0, 0 and a target 200 wide starting at -50, the scale is 2. On
    // a canvas starting at 0, 150 target pixels remain, so the source starts at 25, is 75 wide and
    // ends at 99.
    source.setLeft(std::max(ox, 0));
    source.setTop(std::max(oy, 0));
    source.setRight(source.left() - 1 + std::min(nw, sw));
    source.setBottom(source.top() - 1 + std::min(nh, sh));
    // Offset and width are rounded apart and can both go up. Starting the same target at -51 gives
    // offset 26 and width 75, hence right 100, one past the last source column; this pulls it back
    // to 99.
    if (source.right() >= sw)
        source.setRight(source.right() - 1);
    if (source.bottom() >= sh)
        source.setBottom(source.bottom() - 1);
    return true;
}

namespace {

bool isRightToLeft()
{
    return Defaults::isBidirectional(nullptr);
}

} // namespace

QPoint GraphicsBase::windowPointToCanvas(const QPoint &point, int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (!record || !record->_inUse)
        return QPoint(-1, -1);
    QPoint p = point;
    // Mirrors before taking off the canvas offset; canvasPointToWindow undoes the two steps in
    // reverse order. With a window 1000 wide and the canvas at 100, x 300 becomes 700 and then
    // 600, and the way back gives 700 and then 300.
    if (isRightToLeft())
        p.setX(windowRect(monitor).width() - p.x());
    if (hasCanvas())
        p -= record->canvasRect.topLeft();
    return p;
}

QPoint GraphicsBase::canvasPointToWindow(const QPoint &point, int monitor) const
{
    QPoint p = point;
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (hasCanvas() && record)
        p += record->canvasRect.topLeft();
    if (isRightToLeft())
        p.setX(windowRect(monitor).width() - p.x());
    return p;
}

void GraphicsBase::canvasRectToWindow(QRect &rect, int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    if (hasCanvas() && record)
        rect.translate(record->canvasRect.topLeft());
    if (isRightToLeft()) {
        const int w = windowRect(monitor).width();
        // Saved first because setLeft overwrites it. In a window 100 wide, the edges 10 and 19
        // become 81 and 90, so the width is kept.
        const int left = rect.left();
        rect.setLeft(w - rect.right());
        rect.setRight(w - left);
    }
}

// If desktop rectangles overlap, the lowest monitor number wins. Gives -1 when the point lies on
// no present monitor.
int GraphicsBase::monitorAt(const QPointF &point) const
{
    const QPoint p(roundToInt32(point.x()), roundToInt32(point.y()));
    for (int m = 0; m < _monitors.size(); ++m) {
        const MonitorInfoBase *record = monitorInfo(m);
        if (record && record->desktopRect.contains(p))
            return m;
    }
    return -1;
}

int GraphicsBase::monitorAtGlobalPoint(const QPoint &global, QPoint &local) const
{
    const int m = monitorAt(QPointF(global));
    QWidget *widget = m >= 0 ? runWidgetOf(m) : nullptr;
    // The local point can be -1, -1 although a monitor is returned, namely when that monitor has
    // no run window.
    local = widget ? widget->mapFromGlobal(global) : QPoint(-1, -1);
    return m;
}

QPoint GraphicsBase::mapToGlobal(const QPoint &point, int monitor) const
{
    QWidget *widget = runWidgetOf(monitor);
    return widget ? widget->mapToGlobal(point) : QPoint(-1, -1);
}

void GraphicsBase::fitSize(QSize &size, const QSize &bounds)
{
    if (size.width() == 0 || size.height() == 0)
        return;
    // Keeps the aspect ratio and enlarges as well as shrinks: 400 by 300 in 1000 by 600 gets the
    // factor 2 and becomes 800 by 600. A size with a zero side is left alone above, as it has no
    // ratio.
    const double f = std::min(double(bounds.width()) / size.width(), double(bounds.height()) / size.height());
    size = QSize(roundToInt32(f * size.width()), roundToInt32(f * size.height()));
}

void GraphicsBase::scaleToFit(double &width, double &height, double boundWidth, double boundHeight)
{
    if (width == 0.0 || height == 0.0)
        return;
    const double f = std::min(boundWidth / width, boundHeight / height);
    width *= f;
    height *= f;
}

qint64 GraphicsBase::msToFrames(qint64 ms) const
{
    const double period = framePeriod(0);
    // An unknown refresh rate makes the period 0, and the answer is then 0 frames.
    return period > 0 ? roundToInt64(double(ms) / period) : 0;
}

qint64 GraphicsBase::framesToMs(qint64 frames) const
{
    return roundToInt64(double(frames) * framePeriod(0));
}

// Returns milliseconds, not a number of frames: the time of the nearest whole frame, cut to an
// integer. At 60 Hz, 40 ms are 2.4 periods, so 2 frames, and the result is 33.
qint64 GraphicsBase::roundToFrames(qint64 ms) const
{
    const double period = framePeriod(0);
    if (period <= 0)
        return 0;
    const double q = double(ms) / period;
    int n = toInt32(q);
    if (q - n >= 0.5)
        ++n;
    return qint64(toInt32(n * period));
}

// ---- Monitor records ----

QString GraphicsBase::monitorName(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? record->_name : QString();
}

int GraphicsBase::colorDepth(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? record->_colorDepth : 0;
}

double GraphicsBase::refreshRate(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? record->_refreshRate : 0.0;
}

double GraphicsBase::framePeriod(int monitor) const
{
    if (!monitorInfo(monitor))
        return 0.0;
    // One period for all monitors: monitor 0's.
    const double rate = refreshRate(0);
    return rate > 0 ? 1000.0 / rate : 0.0;
}

float GraphicsBase::physicalWidthMm(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? float(record->_physicalWidth) : 0.0f;
}

float GraphicsBase::physicalHeightMm(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record ? float(record->_physicalHeight) : 0.0f;
}

// The base display stages no sprites of its own: the display over OpenGL keeps them per monitor.
VisualStimulus *GraphicsBase::dropSourceAt(const QPoint &point, int monitor) const
{
    Q_UNUSED(point)
    Q_UNUSED(monitor)
    return nullptr;
}

VisualStimulus *GraphicsBase::randomDropTarget(VisualStimulus *target)
{
    Q_UNUSED(target)
    return nullptr;
}

bool GraphicsBase::isMonitorActive(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record && record->_inUse;
}

// Asks for more than a present record: colour depth, refresh rate, physical width and screen
// rectangle must be filled in as well. callFunction answers 101 for a monitor that fails this.
bool GraphicsBase::isValidMonitor(int monitor) const
{
    const MonitorInfoBase *record = monitorInfo(monitor);
    return record && record->_colorDepth != 0 && record->_refreshRate != 0.0
           && record->_physicalWidth != 0.0 && record->screenRect.isValid();
}

int GraphicsBase::activeMonitorCount() const
{
    int count = 0;
    for (int m = 0; m < _monitors.size(); ++m)
        count += isMonitorActive(m) ? 1 : 0;
    return count;
}

// The list takes over the record, and deleteMonitors deletes it. Adding at the front raises the
// number of every monitor already listed by one and makes the new one monitor 0, whose refresh
// rate sets the frame period.
void GraphicsBase::addMonitor(MonitorInfoBase *record, bool atFront)
{
    if (atFront)
        _monitors.prepend(record);
    else
        _monitors.append(record);
}

void GraphicsBase::setPhysicalSize(int monitor, double widthMm, double heightMm)
{
    MonitorInfoBase *record = monitorInfo(monitor);
    if (!record)
        return;
    // The reported size comes back only if neither value is positive. With one positive value both
    // are taken as given, and a side of 0 makes conversions from physical units along that axis
    // give an empty Measure.
    if (widthMm <= 0 && heightMm <= 0) {
        widthMm = record->_reportedPhysicalWidth;
        heightMm = record->_reportedPhysicalHeight;
    }
    record->_physicalWidth = widthMm;
    record->_physicalHeight = heightMm;
    // Called last, so that the record already holds both new values.
    record->physicalSizeChanged();
}

// ---- Small answers ----

bool GraphicsBase::findNamedObject(const QString &name, QObject *&object) const
{
    // The output is written in either case and is null when the name is unknown.
    object = _namedObjects.value(name, nullptr);
    return object != nullptr;
}

bool GraphicsBase::canStageRect(const QRect &rect, int monitor) const
{
    Q_UNUSED(rect)
    Q_UNUSED(monitor)
    return true;
}

bool GraphicsBase::beginGuard(int first, int second)
{
    Q_UNUSED(first)
    Q_UNUSED(second)
    return true;
}

bool GraphicsBase::removeActiveAnimation(VisualStimulus *stimulus)
{
    // Removing one entry is enough, since addActiveAnimation lets in no duplicates. Returns false
    // if the stimulus was not listed.
    return _activeAnimations.removeOne(stimulus);
}

bool GraphicsBase::removeSprite(VisualStimulus *stimulus)
{
    return _sprites.removeOne(stimulus);
}

void GraphicsBase::logGraphicsInfo() const
{
    Logger *logger = Logger::instance();
    if (!logger)
        return;
    const int mode = videoSyncMode();
    // A mode outside the table is logged with an empty name instead of reading past its end.
    const QString syncName = mode >= 0 && mode < 4 ? QLatin1String(kVideoSyncNames[mode]) : QString();
    for (int m = 0; m < _monitors.size(); ++m) {
        // Each slot of the list gets a line, even one without a present screen, whose colour depth
        // and refresh rate then read 0. The shortest format writes the fewest digits that still
        // read back as the same rate.
        logger->log(QStringLiteral("Graphics=%1\tColorDepth=%2\tScreenWidth=%3\tScreenHeight=%4\tRefreshRate=%5\tVidoeSync=%6")
                        .arg(_implementationName)
                        .arg(colorDepth(m))
                        .arg(screenWidth(m))
                        .arg(screenHeight(m))
                        .arg(QString::number(refreshRate(m), 'g', QLocale::FloatingPointShortest))
                        .arg(syncName));
    }
    logger->log(QStringLiteral("Graphics\tisTablet=%1\tisScrollable=%2\thasResponseView=%3")
                    .arg(_tablet ? 1 : 0)
                    .arg(_scrollable ? 1 : 0)
                    .arg(_responseView ? 1 : 0));
}

bool GraphicsBase::calcTextSize(const QString &text, const ZTFontBase &font, int alignment, int &width, int &height,
                                int monitor)
{
    // Width and height serve as input too: they are the starting size for textExtent. They are
    // written back even when measuring fails, so the return value must be checked.
    QSize size(width, height);
    const bool measured = textExtent(text, font, alignment, size, monitor);
    width = size.width();
    height = size.height();
    return measured;
}

QSize GraphicsBase::textExtentForWidth(const QString &text, const ZTFontBase &font, int width, int monitor)
{
    // Passes the width in with a height of 0. The outcome of textExtent is not reported, so after
    // a failure the caller gets whatever the size then holds.
    QSize size(width, 0);
    textExtent(text, font, 0, size, monitor);
    return size;
}

} // namespace zentrel
