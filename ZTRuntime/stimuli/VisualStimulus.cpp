/*
 * Gives visible stimuli their position, size, rotation, hit testing, drag and drop, animations and
 * erasing. A subclass prepares its content, calls layout() and updateLayout() to get a window
 * rectangle, and calls the base stage() before it draws. That rectangle, _screenRect, is shared by
 * erasing, dropping, hit testing and the property reads. Scripts, animations and drops write to
 * the setting expressions, and most changes show only when the layout is next computed. _prepared
 * and _presented guard the life cycle: what is prepared is not prepared again, and only what was
 * staged is erased.
 */
#include "stimuli/VisualStimulus.h"

#include "stimuli/AnimationBase.h"
#include "stimuli/Button.h"
#include "flow/Defaults.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "values/Measure.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "script/Util.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "app/RunWindow.h"
#include "questions/ZTButton.h"

#include <QTransform>

#include <cmath>

namespace zentrel {

namespace {

// Values of _dropXCode and _dropYCode. The value -1 is not listed here; dropPosition() treats it
// as DropCenter.
enum DropCode { DropAnywhere = 0, DropBottom = 1, DropCenter = 2, DropLeft = 3, DropRight = 4, DropTop = 5 };

// Rounds toward zero, so -2.5 becomes -2 and 2.5 becomes 2.
int truncated(double v) { return int(std::trunc(v)); }

ScriptValue pixelMeasure(int n) { return ScriptValue(Measure(n, UNIT_PX)); }

// The drawn extent as a percentage of the canvas along the axis.
ScriptValue percentOfCanvas(int pixels, int axis, int monitor)
{
    return ScriptValue(GraphicsBase::instance()->toPercentMeasure(ScriptValue(Measure(pixels, UNIT_PX)), axis,
                                                                  UNIT_PX, monitor));
}

const Defaults *visualDefaults()
{
    const Script *script = Script::current();
    return script ? script->defaultsElement() : nullptr;
}

int scriptTrialCount()
{
    const Script *script = Script::current();
    return script ? script->trialCounter() : 0;
}

} // namespace

// Both constructors take their alignments from the defaults element. Without a current script the
// members keep their initial values.
VisualStimulus::VisualStimulus(int type, const QString &name) : Stimulus(type, name)
{
    if (const Defaults *defaults = visualDefaults()) {
        _halign = defaults->horizontalAlignment();
        _valign = defaults->verticalAlignment();
    }
}

VisualStimulus::VisualStimulus(int type, PropertyBag *parent, const QString &name, bool owned)
    : Stimulus(type, parent, name, owned)
{
    if (const Defaults *defaults = visualDefaults()) {
        _halign = defaults->horizontalAlignment();
        _valign = defaults->verticalAlignment();
    }
}

VisualStimulus::~VisualStimulus()
{
    // The display must not keep a stimulus that is gone.
    if (GraphicsBase *display = GraphicsBase::existingInstance()) {
        // A stimulus can be registered with the display as an active animation or as a sprite, so
        // both registrations are checked. existingInstance() may give null, in which case there is
        // nothing to undo.
        if (display->isActiveAnimation(this))
            display->removeActiveAnimation(this);
        if (display->isSprite(this))
            display->removeSprite(this);
    }
    // The stimulus owns its animations. They go after the display has let go of the stimulus.
    qDeleteAll(_animations);
}

void VisualStimulus::applyDefaults()
{
    // Puts the position back to 50 percent on both axes and reads the alignments again.
    _hPosition = ScriptExpression(ScriptValue(Measure(50, UNIT_PCT)));
    _vPosition = ScriptExpression(ScriptValue(Measure(50, UNIT_PCT)));
    if (const Defaults *defaults = visualDefaults()) {
        _halign = defaults->horizontalAlignment();
        _valign = defaults->verticalAlignment();
    }
}

// ---- Layout ----

QPoint VisualStimulus::toPixelPoint(const ScriptValue &x, const ScriptValue &y) const
{
    // An axis left empty takes the pixel value of the other: x at 200 pixels with no y gives (200,
    // 200). Two empty values give (0, 0). Sizes pass through here too, so a width alone makes a
    // square box.
    const int m = monitor();
    if (x.isEmpty() && y.isEmpty())
        return QPoint(0, 0);
    if (x.isEmpty()) {
        const int v = y.toPixels(1, m, UNIT_PCT).toInt();
        return QPoint(v, v);
    }
    if (y.isEmpty()) {
        const int v = x.toPixels(0, m, UNIT_PCT).toInt();
        return QPoint(v, v);
    }
    return QPoint(x.toPixels(0, m, UNIT_PCT).toInt(), y.toPixels(1, m, UNIT_PCT).toInt());
}

QPoint VisualStimulus::evaluatePixelPoint(ScriptExpression &x, ScriptExpression &y) const
{
    const ScriptValue xv = x.evaluate();
    const ScriptValue yv = y.evaluate();
    return toPixelPoint(xv, yv);
}

// _halign is 0 for centre, 1 for left and 2 for right; _valign is 0 for bottom, 1 for centre and 2
// for top. Take x = 400, a width of 100 and a scale of 2. Left alignment shifts by 50, so the
// rectangle starts at 450, its centre is 500 and the drawing spans 400 to 600. Right alignment
// shifts by -150, which puts the centre at 300 and the drawing from 200 to 400.
void VisualStimulus::layout(const QSize &size)
{
    const QPoint p = evaluatePixelPoint(_hPosition, _vPosition);
    const double s = effectiveScale();
    const int w = size.width();
    const int h = size.height();
    // QRect includes both corners, hence the -1. A size of 0 gives an empty rectangle.
    QRect r(QPoint(p.x(), p.y()), QPoint(p.x() + w - 1, p.y() + h - 1));
    // The display scales about the centre: the shifts keep the aligned edge of the scaled
    // drawing on the position.
    int dx = 0;
    switch (_halign) {
    // Scaling about the centre does not move a centred drawing, so the scale plays no part here.
    case 0: dx = -(w / 2); break;
    case 1: dx = s != 1.0 ? truncated(w * 0.5 * (s - 1)) : 0; break;
    case 2: dx = truncated(-w - w * 0.5 * (s - 1)); break;
    default: break;
    }
    int dy = 0;
    switch (_valign) {
    case 0: dy = truncated(-h - h * 0.5 * (s - 1)); break;
    case 1: dy = -(h / 2); break;
    case 2: dy = s != 1.0 ? truncated(h * 0.5 * (s - 1)) : 0; break;
    default: break;
    }
    r.translate(dx, dy);
    _screenRect = r;
}

double VisualStimulus::effectiveScale() const
{
    // An empty setting gives exactly 1.0 without _sizeFactor, and a negative one gives 0.
    // Otherwise the two are multiplied: a scale of 1.5 with a factor of 2 gives 3.
    const ScriptValue &v = _scaleSetting.evaluate();
    if (v.isEmpty())
        return 1.0;
    const double d = v.toDouble();
    return d >= 0 ? d * _sizeFactor : 0.0;
}

// The angle in use now, which setCurrentRotation() may have changed since prepare() copied it from
// the setting.
double VisualStimulus::rotation() const { return _currentRotation.evaluate().toDouble(); }

// The angle as set, unaffected by setCurrentRotation().
double VisualStimulus::baseRotation() const { return _rotationSetting.evaluate().toDouble(); }

bool VisualStimulus::resetLayout()
{
    // Both rectangles are rebuilt from the stored sizes, because updateLayout() overwrites them
    // with clipped ones.
    _sourceRect = QRect(0, 0, _surfaceSize.width(), _surfaceSize.height());
    layout(_naturalSize);
    return true;
}

// Works in place on the result of layout(): the screen rectangle is moved to window coordinates,
// then it and the source rectangle are clipped together. A second call without a new layout() in
// between would convert the rectangle twice.
void VisualStimulus::updateLayout()
{
    const GraphicsBase *display = GraphicsBase::instance();
    const int m = monitor();
    display->canvasRectToWindow(_screenRect, m);
    display->clipToCanvas(_screenRect, _sourceRect, m);
}

void VisualStimulus::updateTransformedBounds(double rotation, double scale)
{
    // An upright, unscaled drawing is its own hit area. The empty outline tells containsPoint()
    // that the rectangle test is enough.
    if (rotation == 0 && scale == 1) {
        _hitBounds = _screenRect;
        _hitOutline.clear();
        return;
    }
    const QRect &r = _screenRect;
    // As right() is the last column inside, the 1 is added back: a rectangle from 100 to 199 has
    // its centre at 150.
    const double cx = (r.right() - r.left() + 1) * 0.5 + r.left();
    const double cy = (r.bottom() - r.top() + 1) * 0.5 + r.top();
    QTransform transform;
    // QTransform applies the last call first: the centre moves to the origin, the rotation
    // follows, and the centre moves back.
    transform.translate(cx, cy);
    transform.rotate(rotation);
    transform.translate(-cx, -cy);
    _hitBounds = transform.mapRect(r);
    _hitOutline = transform.map(QPolygon(r));
}

bool VisualStimulus::containsPoint(const QPoint &point, int monitorIndex) const
{
    // The bounding rectangle sorts out most points cheaply. A rotated stimulus then needs the
    // outline as well: a square turned by 45 degrees leaves the corners of its bounding rectangle
    // empty.
    if (monitorIndex != monitor() || !_hitBounds.contains(point))
        return false;
    return _hitOutline.isEmpty() || _hitOutline.containsPoint(point, Qt::OddEvenFill);
}

// Chooses from the part of _screenRect that lies on the canvas; the rotation is not taken into
// account.
void VisualStimulus::randomPoint(QPoint &point) const
{
    const QRect canvas = GraphicsBase::instance()->canvasRect(monitor());
    const QRect area = _screenRect.intersected(canvas);
    if (area.isEmpty()) {
        // Nothing of the stimulus lies on the canvas: its centre is the best guess.
        point = _screenRect.center();
        return;
    }
    RandomGenerator random;
    point = QPoint(int(random.uniform(area.left(), area.right())), int(random.uniform(area.top(), area.bottom())));
}

// ---- Settings written by animations and drops ----

void VisualStimulus::setCurrentRotation(double degrees) { _currentRotation.setValue(ScriptValue(degrees)); }

void VisualStimulus::setScale(double value) { _scaleSetting.setValue(ScriptValue(value)); }

void VisualStimulus::setSize(const ScriptValue &width, const ScriptValue &height)
{
    _width.setValue(width);
    _height.setValue(height);
}

void VisualStimulus::setSizeMeasure(int width, int height, int unit)
{
    _width.setValue(ScriptValue(Measure(width, unit)));
    _height.setValue(ScriptValue(Measure(height, unit)));
}

// Only stores the position. The rectangle follows at the next layout(), which a change of monitor
// brings about at once if the stimulus was prepared and its preparation does a layout.
void VisualStimulus::moveTo(const Measure &x, const Measure &y, int monitorIndex)
{
    _hPosition.setValue(ScriptValue(x));
    _vPosition.setValue(ScriptValue(y));
    if (monitorIndex != monitor())
        swapMonitor(monitorIndex);
}

void VisualStimulus::moveToPoint(int x, int y, int unit, int monitorIndex)
{
    moveTo(Measure(x, unit), Measure(y, unit), monitorIndex);
}

void VisualStimulus::moveToGlobalPoint(int x, int y, int unit)
{
    QPoint local;
    const int m = GraphicsBase::instance()->monitorAtGlobalPoint(QPoint(x, y), local);
    // A negative index means that no monitor holds the point; the coordinates are then used
    // unchanged on the current monitor.
    if (m < 0)
        moveToPoint(x, y, unit, monitor());
    else
        moveToPoint(local.x(), local.y(), unit, m);
}

bool VisualStimulus::swapMonitor(int monitorIndex)
{
    // The setting counts monitors from 1, while monitor() and the index passed in count from 0.
    _monitorNumber.setValue(ScriptValue(monitorIndex + 1));
    // Saved before unprepare() ends that state. A stimulus that was not prepared only gets its new
    // number, and the call succeeds.
    const bool wasPrepared = _prepared;
    unprepare();
    if (!wasPrepared || prepare())
        return true;
    reportSourceError(QStringLiteral("Failed to prepare %1 after swap to monitor %2!")
                          .arg(qualifiedName())
                          .arg(monitorIndex),
                      __LINE__, __FILE__);
    return false;
}

void VisualStimulus::runOnAnimate()
{
    for (ScriptExpression &expression : _onAnimate)
        expression.executeDiscard();
}

// trimCache() compares this trial number with the current one to judge the age of the cached
// surface.
void VisualStimulus::markSurfaceUsed() { _lastUseTrial = scriptTrialCount(); }

void VisualStimulus::setContrastColor(const ZTColor &fill)
{
    // The integer mean of the three channels decides: 200, 100 and 90 give 130 and so black, while
    // a mean of exactly 127 still gives white.
    const int mean = (fill.red() + fill.green() + fill.blue()) / 3;
    _contrastColor = mean > 127 ? ZTColor(0xFF000000u) : ZTColor(0xFFFFFFFFu);
}

// Returns the first animation of that kind, or null if there is none.
AnimationBase *VisualStimulus::findAnimation(int kind) const
{
    for (AnimationBase *animation : _animations) {
        if (animation->kind() == kind)
            return animation;
    }
    return nullptr;
}

// ---- Drag and drop ----

bool VisualStimulus::isDragSource() const { return _dragSourceForced || _dropSource.evaluate().toBool(); }

bool VisualStimulus::isDropTarget() const { return _dropTarget.evaluate().toBool(); }

bool VisualStimulus::isDropSourceSetting() const { return _dropSource.evaluate().toBool(); }

// A free choice on one axis is enough.
bool VisualStimulus::isDropAnywhere() const { return _dropXCode == DropAnywhere || _dropYCode == DropAnywhere; }

bool VisualStimulus::isCenterInside(const VisualStimulus *target) const
{
    if (!target)
        return false;
    // A stimulus counts as inside itself, even when the tests below would refuse it.
    if (target == this)
        return true;
    // A target that accepts drops anywhere never counts as containing a centre, nor does one on
    // another monitor.
    if (target->monitor() != monitor() || target->isDropAnywhere())
        return false;
    // This stimulus is judged by the centre of its plain rectangle, the target by the hit area
    // from its last updateTransformedBounds().
    const QPoint centre((_screenRect.left() + _screenRect.right()) / 2, (_screenRect.top() + _screenRect.bottom()) / 2);
    return target->containsPoint(centre, monitor());
}

// Works out where a dropped stimulus goes on this target. Explicit coordinates count only when
// both are set; otherwise each axis follows its own code. On a target from 100 to 179, left gives
// 100, centre 140 and right 180, one past the last column.
void VisualStimulus::dropPosition(const QPoint &dropped, Measure &x, Measure &y)
{
    if (!_dropX.isEmpty() && !_dropY.isEmpty()) {
        x = _dropX.evaluate().toMeasure();
        y = _dropY.evaluate().toMeasure();
        return;
    }
    const GraphicsBase *display = GraphicsBase::instance();
    const int m = monitor();
    const QRect &r = _screenRect;
    int px = 0;
    switch (_dropXCode) {
    case DropAnywhere: px = dropped.x(); break;
    case DropCenter:
    case -1: px = r.left() + display->measureToPixels(50, 0, UNIT_PCT, r.width(), r.height(), m).toInt(); break;
    case DropLeft: px = r.left(); break;
    case DropRight: px = r.right() + 1; break;
    // The message is posted and the work goes on with 0 for this axis.
    default: postErrorText(QStringLiteral("Invalid dropposition setting for x-axis.")); break;
    }
    int py = 0;
    switch (_dropYCode) {
    case DropAnywhere: py = dropped.y(); break;
    case DropBottom: py = r.bottom() + 1; break;
    case DropCenter:
    case -1: py = r.top() + display->measureToPixels(50, 1, UNIT_PCT, r.width(), r.height(), m).toInt(); break;
    case DropTop: py = r.top(); break;
    default: postErrorText(QStringLiteral("Invalid dropposition setting for y-axis.")); break;
    }
    const QRect &canvas = display->canvasRect(m);
    // The rectangle and the dropped point are in window coordinates, but positions are relative to
    // the canvas: with a canvas that starts at 240, a window x of 500 becomes 260.
    if (canvas.isValid()) {
        px -= canvas.left();
        py -= canvas.top();
    }
    x = Measure(px, UNIT_PX);
    y = Measure(py, UNIT_PX);
}

// ---- Animations ----

bool VisualStimulus::applyAnimations(bool flag)
{
    Q_UNUSED(flag)
    for (AnimationBase *animation : _animations) {
        // The first animation that fails ends the loop, and the ones after it are not applied in
        // this pass. Those that are not running are passed over.
        if (animation->isRunning() && !animation->animate(this))
            return false;
    }
    return true;
}

bool VisualStimulus::isAnimating() const
{
    for (AnimationBase *animation : _animations) {
        if (animation->isRunning())
            return true;
    }
    return false;
}

bool VisualStimulus::hasEndlessAnimation() const
{
    for (AnimationBase *animation : _animations) {
        if (animation->isEndless())
            return true;
    }
    return false;
}

bool VisualStimulus::animate() { return animateAt(AnimationBase::clockMs()); }

bool VisualStimulus::animateAt(qint64 time)
{
    if (_skip || _animations.isEmpty())
        return true;
    GraphicsBase *display = GraphicsBase::instance();
    // stage() puts the stimulus on the display's active list. Before that, this call only sets the
    // common start time; afterwards it only watches for the end, and the first animation no longer
    // running takes the whole stimulus off the list.
    if (display->isActiveAnimation(this)) {
        for (AnimationBase *animation : _animations) {
            if (!animation->isRunningAt(time)) {
                // The last state stays drawn; no animation of this stimulus is applied any more.
                display->removeActiveAnimation(this);
                break;
            }
        }
        return true;
    }
    for (AnimationBase *animation : _animations)
        animation->setStartTime(time);
    return true;
}

// 1 stands for animated, 2 for a drag source and 0 for neither. Animations take precedence when
// both apply, just as they do in stage().
int VisualStimulus::motionKind() const
{
    if (hasAnimations())
        return 1;
    return isDragSource() ? 2 : 0;
}

// ---- Presentation ----

int VisualStimulus::monitor() const { return int(_monitorNumber.evaluate().toInteger()) - 1; }

bool VisualStimulus::prepare()
{
    // Repeated calls do nothing, so a caller need not know whether the stimulus is ready.
    if (_prepared || _skip)
        return true;
    _surfaceSize = QSize(0, 0);
    if (!Stimulus::prepare())
        return false;
    // Every preparation starts from the set angle again, whatever an earlier presentation did to
    // the current one.
    _currentRotation = _rotationSetting;
    for (AnimationBase *animation : _animations)
        animation->start();
    return true;
}

void VisualStimulus::unprepare()
{
    // The clean-up has to run before Stimulus::unprepare(), while _prepared still tells whether
    // there is anything to undo.
    if (_prepared) {
        GraphicsBase *display = GraphicsBase::instance();
        if (hasAnimations() && display->isActiveAnimation(this))
            display->removeActiveAnimation(this);
        // A drag that was forced on ends with the presentation, so the flag is cleared together
        // with the sprite.
        if (isDragSource() && display->isSprite(this)) {
            display->removeSprite(this);
            _dragSourceForced = false;
            _restagePending = false;
        }
        // Stimuli that cache their image, such as Text, keep the surface for the next preparation
        // and leave its release to trimCache().
        if (!cachesImage())
            releaseImage();
        _naturalSize = QSize(0, 0);
    }
    Stimulus::unprepare();
}

void VisualStimulus::trimCache()
{
    // A surface last used in trial 10 survives through trial 15 and is released from trial 16 on.
    if (cachesImage() && _surface != 0 && scriptTrialCount() - _lastUseTrial > 5)
        releaseImage();
}

void VisualStimulus::releaseImage()
{
    if (_surface != 0) {
        GraphicsBase::instance()->releaseSurface(_surface);
        _surface = 0;
        _surfaceStorage = 0;
    }
    _lastUseTrial = 0;
    _surfaceSize = QSize(0, 0);
}

void VisualStimulus::hideCoveredButtons()
{
    // Without a window for this monitor, the general run window is searched instead.
    RunWindow *window = RunWindow::forMonitor(monitor());
    if (!window)
        window = g_runWindow;
    QWidget *controls = window ? window->activeControlWidget() : nullptr;
    if (!controls)
        return;
    for (ZTButton *widget : controls->findChildren<ZTButton *>()) {
        // Only live button elements are read: a widget of another kind may outlive its owner.
        PropertyBag *owner = widget->buttonOwner();
        // The live check has to come before the cast below, which is valid only for a Button. A
        // button does not hide its own widget.
        if (!widget->isVisible() || owner == this || !Button::isLiveButton(owner))
            continue;
        const QRect &covered = static_cast<Button *>(owner)->screenRect();
        // Only a button that lies wholly within the rectangle is hidden; one that sticks out stays
        // visible.
        if (_screenRect.contains(covered))
            widget->hide();
    }
}

// Draws nothing itself: it registers the stimulus with the display as an active animation or,
// failing that, as a draggable sprite. Subclasses call it before their own drawing. It also sets
// _presented, without which startOutput() and erase() do nothing.
bool VisualStimulus::stage()
{
    hideCoveredButtons();
    GraphicsBase *display = GraphicsBase::instance();
    if (hasAnimations()) {
        if (!display->isActiveAnimation(this))
            display->addActiveAnimation(this);
    } else if (isDragSource() && !display->isActiveAnimation(this)) {
        display->addSprite(this);
    }
    _lastUseTrial = scriptTrialCount();
    _presented = true;
    return true;
}

bool VisualStimulus::startOutput()
{
    // Reports the stimulus's rectangle to the eye tracker as an area of interest. Having no
    // tracker is normal and counts as success.
    const Script *script = Script::current();
    EyeTrackerEngine *tracker = script ? script->eyeTrackerElement() : nullptr;
    if (!_presented || isSkipped() || !tracker)
        return true;
    QString label;
    // An item that is missing or empty leaves the area without a label, so the stimulus's own name
    // is used.
    if (!currentItem(label) || label.isEmpty())
        label = qualifiedName();
    // The plug-in takes a rectangle's width and height, not its far corner.
    return tracker->addAreaOfInterest(qualifiedName(), label, _screenRect.x(), _screenRect.y(), _screenRect.width(),
                                      _screenRect.height());
}

bool VisualStimulus::erase()
{
    if (_eraseSetting == 0 || !_presented)
        return true;
    ZTColor color = _eraseColor.evaluate();
    // _eraseSetting is 0 for off, 1 for on and -1 while the script has said nothing. In that last
    // case the script's screen colour, if valid, replaces the erase colour.
    if (_eraseSetting == -1) {
        const Script *script = Script::current();
        if (script && script->screenColor().isValid())
            color = script->screenColor();
    }
    GraphicsBase *display = GraphicsBase::instance();
    if (!display->eraseRect(_screenRect, float(rotation()), float(effectiveScale()), color, monitor(), false))
        return false;
    if (_surface != 0)
        display->unstageSurface(_surface, motionKind(), this);
    // Cleared only after the rectangle was erased: a failure leaves the stimulus marked as
    // presented, and a second call after success does nothing.
    _presented = false;
    return true;
}

// ---- Attributes and properties ----

bool VisualStimulus::readsAttribute(int id)
{
    // These are the ids that setAttribute() below handles itself, so an attribute added there
    // belongs in this list too.
    switch (id) {
    case MEM_ANIMATION:
    case MEM_DROPPOSITION:
    case MEM_DROPSOURCE:
    case MEM_DROPTARGET:
    case MEM_ERASE:
    case MEM_HALIGN:
    case MEM_VALIGN:
    case MEM_HPOSITION:
    case MEM_VPOSITION:
    case MEM_POSITION:
    case MEM_WIDTH:
    case MEM_HEIGHT:
    case MEM_SIZE:
    case MEM_MONITOR:
    case MEM_ONANIMATE:
    case MEM_ROTATION:
    case MEM_SCALE: return true;
    default: return Stimulus::readsAttribute(id);
    }
}

bool VisualStimulus::setAttribute(const AttributeCommand &command)
{
    const QString value = trimBlanks(command.value);
    switch (command.id) {
    case MEM_ANIMATION: return parseAnimation(value, _animations);
    case MEM_DROPPOSITION: return parseDropPosition(value, _dropXCode, _dropYCode, _dropX, _dropY);
    case MEM_DROPSOURCE: return _dropSource.parse(this, value);
    case MEM_DROPTARGET: return _dropTarget.parse(this, value);
    case MEM_ERASE: {
        // Parsed into a local first, so a value that fails leaves _eraseSetting as it was.
        bool on = true;
        if (!parseEraseAttribute(value, on, _eraseColor))
            return false;
        _eraseSetting = on ? 1 : 0;
        return true;
    }
    case MEM_HALIGN:
        return parseKeywordAttribute(value, horizontalAlignmentNames, kHorizontalAlignmentCount, _halign);
    case MEM_VALIGN:
        return parseKeywordAttribute(value, verticalAlignmentNames, kVerticalAlignmentCount, _valign);
    case MEM_HPOSITION: return _hPosition.parse(this, value);
    case MEM_VPOSITION: return _vPosition.parse(this, value);
    case MEM_POSITION: return parsePositionAttribute(value, _hPosition, _vPosition);
    case MEM_WIDTH: return _width.parse(this, value);
    case MEM_HEIGHT: return _height.parse(this, value);
    case MEM_SIZE: return parseSizeAttribute(value, _width, _height, sizeDefaultUnitFor(type(), MEM_SIZE));
    case MEM_MONITOR: {
        if (!_monitorNumber.parse(this, value))
            return false;
        // Registration must follow the parsing, since monitor() reads the number just stored.
        if (Script *script = Script::current())
            script->registerMonitor(this, monitor());
        return true;
    }
    case MEM_ONANIMATE: return parseExpressionAttribute(_onAnimate, value);
    case MEM_ROTATION: return _rotationSetting.parse(this, value);
    case MEM_SCALE: return _scaleSetting.parse(this, value);
    default: return Stimulus::setAttribute(command);
    }
}

bool VisualStimulus::getProperty(int propertyId, ScriptValue &value, int index)
{
    const int m = monitor();
    switch (propertyId) {
    case PROP_LEFT: value = pixelMeasure(_screenRect.left()); return true;
    case PROP_TOP: value = pixelMeasure(_screenRect.top()); return true;
    case PROP_RIGHT: value = pixelMeasure(_screenRect.right()); return true;
    case PROP_BOTTOM: value = pixelMeasure(_screenRect.bottom()); return true;
    case PROP_HPOSITION: value = _hPosition.evaluate(); return true;
    case PROP_VPOSITION: value = _vPosition.evaluate(); return true;
    case PROP_XPCT: value = ScriptValue(_hPosition.toPercent(0, m, UNIT_PCT)); return true;
    case PROP_YPCT: value = ScriptValue(_vPosition.toPercent(1, m, UNIT_PCT)); return true;
    case PROP_XPX: value = ScriptValue(_hPosition.toPixels(0, m, UNIT_PCT)); return true;
    case PROP_YPX: value = ScriptValue(_vPosition.toPixels(1, m, UNIT_PCT)); return true;
    case PROP_WIDTH:
        // A set width is returned as it was given. Without one the answer comes from the drawn
        // rectangle, so a stimulus 480 pixels wide on a canvas of 1920 reports 25 percent.
        value = !_width.isEmpty() ? _width.evaluate() : percentOfCanvas(_screenRect.width(), 0, m);
        return true;
    case PROP_HEIGHT:
        value = !_height.isEmpty() ? _height.evaluate() : percentOfCanvas(_screenRect.height(), 1, m);
        return true;
    case PROP_WIDTHPCT:
        value = !_width.isEmpty() ? ScriptValue(_width.toPercent(0, m, UNIT_PCT))
                                  : percentOfCanvas(_screenRect.width(), 0, m);
        return true;
    case PROP_HEIGHTPCT:
        value = !_height.isEmpty() ? ScriptValue(_height.toPercent(1, m, UNIT_PCT))
                                   : percentOfCanvas(_screenRect.height(), 1, m);
        return true;
    case PROP_WIDTHPX:
        value = !_width.isEmpty() ? ScriptValue(_width.toPixels(0, m, UNIT_PCT)) : pixelMeasure(_screenRect.width());
        return true;
    case PROP_HEIGHTPX:
        value = !_height.isEmpty() ? ScriptValue(_height.toPixels(1, m, UNIT_PCT))
                                   : pixelMeasure(_screenRect.height());
        return true;
    case PROP_MONITOR: value = ScriptValue(m + 1); return true;
    // This is the current angle, which can differ from the setting that PROP_ROTATION writes.
    case PROP_ROTATION: value = _currentRotation.evaluate(); return true;
    case PROP_SCALE: value = _scaleSetting.evaluate(); return true;
    case PROP_ERASECOLOR: value = ScriptValue(_eraseColor.evaluate()); return true;
    case PROP_ERASECOLORRED: value = ScriptValue(_eraseColor.evaluate().red()); return true;
    case PROP_ERASECOLORGREEN: value = ScriptValue(_eraseColor.evaluate().green()); return true;
    case PROP_ERASECOLORBLUE: value = ScriptValue(_eraseColor.evaluate().blue()); return true;
    case PROP_DROPSOURCE: value = _dropSource.evaluate(); return true;
    case PROP_DROPTARGET: value = _dropTarget.evaluate(); return true;
    case PROP_DROPX: value = _dropX.evaluate(); return true;
    case PROP_DROPY: value = _dropY.evaluate(); return true;
    default: return Stimulus::getProperty(propertyId, value, index);
    }
}

// Apart from the monitor, the properties handled here only store a value and compute no new
// layout.
bool VisualStimulus::setProperty(int propertyId, const ScriptValue &value, int index)
{
    const int m = monitor();
    switch (propertyId) {
    case PROP_HPOSITION: _hPosition.setValue(value); return true;
    case PROP_VPOSITION: _vPosition.setValue(value); return true;
    // The percent and pixel forms write to the same expression as the plain property, so the last
    // write wins whatever its unit.
    case PROP_XPCT: _hPosition.setValue(ScriptValue(value.toPercent(0, m, UNIT_PCT))); return true;
    case PROP_YPCT: _vPosition.setValue(ScriptValue(value.toPercent(1, m, UNIT_PCT))); return true;
    case PROP_XPX: _hPosition.setValue(ScriptValue(value.toPixels(0, m, UNIT_PX))); return true;
    case PROP_YPX: _vPosition.setValue(ScriptValue(value.toPixels(1, m, UNIT_PX))); return true;
    case PROP_WIDTH: _width.setValue(ScriptValue(value.toMeasureWithUnit(UNIT_PX))); return true;
    case PROP_HEIGHT: _height.setValue(ScriptValue(value.toMeasureWithUnit(UNIT_PX))); return true;
    case PROP_WIDTHPCT: _width.setValue(ScriptValue(value.toPercent(0, m, UNIT_PCT))); return true;
    case PROP_HEIGHTPCT: _height.setValue(ScriptValue(value.toPercent(1, m, UNIT_PCT))); return true;
    case PROP_WIDTHPX: _width.setValue(ScriptValue(value.toPixels(0, m, UNIT_PX))); return true;
    case PROP_HEIGHTPX: _height.setValue(ScriptValue(value.toPixels(1, m, UNIT_PX))); return true;
    // Reaches _currentRotation when prepare() next copies it.
    case PROP_ROTATION: _rotationSetting.setValue(value); return true;
    case PROP_SCALE: _scaleSetting.setValue(value); return true;
    case PROP_ERASECOLOR:
        _eraseColor = value;
        // Choosing a colour turns an unstated setting into on, as erase() would otherwise prefer
        // the script's screen colour. A setting of 0 stays off.
        if (_eraseSetting == -1)
            _eraseSetting = 1;
        return true;
    case PROP_ERASECOLORRED:
    case PROP_ERASECOLORGREEN:
    case PROP_ERASECOLORBLUE: {
        const bool set = propertyId == PROP_ERASECOLORRED     ? _eraseColor.setRed(value)
                         : propertyId == PROP_ERASECOLORGREEN ? _eraseColor.setGreen(value)
                                                              : _eraseColor.setBlue(value);
        if (_eraseSetting == -1)
            _eraseSetting = 1;
        return set;
    }
    case PROP_DROPSOURCE: _dropSource.setValue(value); return true;
    case PROP_DROPTARGET: _dropTarget.setValue(value); return true;
    case PROP_DROPX: _dropX.setValue(value); return true;
    case PROP_DROPY: _dropY.setValue(value); return true;
    case PROP_MONITOR: {
        const int n = int(value.toInteger());
        // Writing the number already in use succeeds without the cost of preparing again.
        if (n == m + 1)
            return true;
        // The monitor must exist and have a run window; otherwise the write fails and the stimulus
        // stays where it is.
        if (GraphicsBase::instance()->isValidMonitor(n - 1) && RunWindow::forMonitor(n - 1))
            return swapMonitor(n - 1);
        return false;
    }
    default: return Stimulus::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
