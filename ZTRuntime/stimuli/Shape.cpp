/*
 * Draws one filled figure from a surface that is made again only when its size or colour changes.
 * prepare() measures the shape, which also makes the surface, and then lays it out; stage() draws
 * that surface with the current rotation and scale. _cachedSize and _cachedColor record what the
 * surface was made for. Hit testing follows the outline of the figure inside _hitBounds rather
 * than the plain rectangle.
 */
#include "stimuli/Shape.h"

#include "stimuli/AnimationBase.h"
#include "graphics/GraphicsBase.h"
#include "values/Selector.h"
#include "script/Util.h"

#include <cmath>

namespace zentrel {

namespace {

// Twice the signed area of (a, b, p): >= 0 when p lies left of or on a -> b in screen terms.
qint64 side(const QPoint &a, const QPoint &b, const QPoint &p)
{
    // Each first factor is widened before it is multiplied, so that the products are formed in 64
    // bits.
    return qint64(b.x() - a.x()) * (p.y() - a.y()) - qint64(b.y() - a.y()) * (p.x() - a.x());
}

} // namespace

Shape::Shape(const QString &name) : VisualStimulus(IT_SHAPE, name) { _currentItemNumber = 0; }

Shape::Shape(PropertyBag *parent, const QString &name, bool owned) : VisualStimulus(IT_SHAPE, parent, name, owned)
{
    _currentItemNumber = 0;
}

void Shape::applyDefaults()
{
    VisualStimulus::applyDefaults();
    // A shape has a single item, so its counter is fixed on 1 and select cannot vary it.
    if (_itemCounter)
        _itemCounter->setFixedSelection(ScriptValue(qint64(1)));
}

bool Shape::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_COLOR:
        return _color.parse(this, command.value);
    case MEM_SHAPE: {
        bool handled = false;
        return parseTableAttribute(command, _shapeKind, handled);
    }
    // Items and selection are refused here, before the base class could accept them.
    case MEM_ITEMS:
    case MEM_SELECT:
        return false;
    default:
        return VisualStimulus::setAttribute(command);
    }
}

void Shape::validate()
{
    VisualStimulus::validate();
    // A size may come from the width, the height or a size animation; one of the three is enough.
    if (_width.isEmpty() && _height.isEmpty() && !findAnimation(AnimationBase::SizeKind))
        reportScriptError(ErrMandatoryAttribute, QStringLiteral("size"));
}

bool Shape::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (const auto served = _color.readProperty(kColorProperties, propertyId, value))
        return *served;
    return VisualStimulus::getProperty(propertyId, value, index);
}

bool Shape::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (const auto served = _color.writeProperty(kColorProperties, propertyId, value))
        return *served;
    return VisualStimulus::setProperty(propertyId, value, index);
}

bool Shape::prepare()
{
    if (_prepared || _skip)
        return true;
    // Measuring follows the base step, so the size and colour are evaluated as they stand after
    // it, and comes before the layout, which needs the measured size.
    if (!VisualStimulus::prepare() || !measureContent() || !resetLayout())
        return false;
    updateLayout();
    return true;
}

bool Shape::measureContent()
{
    // Without a width and a height the natural size found earlier stays in force.
    QSize size = _naturalSize;
    if (!_width.isEmpty() || !_height.isEmpty()) {
        const QPoint p = evaluatePixelPoint(_width, _height);
        size = QSize(p.x(), p.y());
    }
    _naturalSize = size;
    _surfaceSize = size;
    // A size below one pixel in either direction succeeds without a new surface being made.
    if (size.width() < 1 || size.height() < 1)
        return true;
    const ZTColor fill = _color.evaluate();
    setContrastColor(fill);
    GraphicsBase *display = GraphicsBase::instance();
    // Validity is compared as well as the colour value, because an invalid colour can hold the
    // same number as a valid one.
    if (_surface != 0 && (_cachedSize != size || _cachedColor.argb() != fill.argb()
                          || _cachedColor.isValid() != fill.isValid())) {
        display->releaseSurface(_surface);
        _surface = 0;
    }
    if (_surface == 0) {
        if (!display->createShapeSurface(size, _shapeKind, fill, _contrastColor, _surface, &_surfaceStorage,
                                         monitor()))
            return false;
        markSurfaceUsed();
    }
    _cachedSize = size;
    _cachedColor = fill;
    return true;
}

bool Shape::stage()
{
    if (!_prepared || _skip || _surface == 0)
        return true;
    const double r = rotation();
    const double s = effectiveScale();
    if (!VisualStimulus::stage() || !applyAnimations(false))
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    if (!display->ensureShapeSurface(_surfaceSize, _shapeKind, _color.evaluate(), _contrastColor, _surface,
                                     &_surfaceStorage, monitor()))
        return false;
    if (!display->stage(_screenRect, _surface, _sourceRect, r, s, true, 0, monitor(), motionKind(), this))
        return false;
    updateTransformedBounds(r, s);
    _presented = true;
    return true;
}

bool Shape::containsPoint(const QPoint &point, int monitorIndex) const
{
    if (_shapeKind == Rectangle || _shapeKind < Circle || _shapeKind > Triangle)
        return VisualStimulus::containsPoint(point, monitorIndex);
    if (monitorIndex != monitor())
        return false;
    const QRect &b = _hitBounds;
    // The right and bottom of a QRect are inclusive, hence the + 1: edges 0 and 99 give a width of
    // 100 and a radius of 50. The test is the ellipse equation, so unequal sides work too.
    if (_shapeKind == Circle) {
        const int rx = roundToInt(0.5 * (b.right() - b.left() + 1));
        const int ry = roundToInt(0.5 * (b.bottom() - b.top() + 1));
        if (rx < 1 || ry < 1)
            return false;
        const qint64 dx = point.x() - b.left() - rx;
        const qint64 dy = point.y() - b.top() - ry;
        return double(dx * dx) / (double(rx) * rx) + double(dy * dy) / (double(ry) * ry) <= 1.0;
    }
    // With the apex at (50,0) and the right corner at (100,100), the point (50,50) gives 2500 for
    // the first edge and passes, while (90,10) gives -3500 and lies outside.
    const QPoint apex(roundToInt(0.5 * (b.left() + b.right())), b.top());
    const QPoint left(b.left(), b.bottom());
    const QPoint right(b.right(), b.bottom());
    // Clockwise on screen (y down): apex, bottom right, bottom left.
    return side(apex, right, point) >= 0 && side(right, left, point) >= 0 && side(left, apex, point) >= 0;
}

void Shape::randomPoint(QPoint &point) const
{
    // These two kinds give the centre of the screen rectangle, which lies inside either figure,
    // instead of a random point.
    if (_shapeKind == Circle || _shapeKind == Triangle) {
        point = QPoint((_screenRect.left() + _screenRect.right()) / 2, (_screenRect.top() + _screenRect.bottom()) / 2);
        return;
    }
    VisualStimulus::randomPoint(point);
}

void Shape::releaseImage()
{
    // No measured size of one pixel or more equals -1 by -1, so the next measureContent() cannot
    // take the old key for a match.
    _cachedSize = QSize(-1, -1);
    _cachedColor = ZTColor();
    VisualStimulus::releaseImage();
}

} // namespace zentrel
