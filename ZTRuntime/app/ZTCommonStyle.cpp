/*
 * Answers Qt's slider queries for size, position, hit testing and drawing, and leaves nearly
 * everything else to Fusion. pixelMetric supplies thickness, length and tick offset, the first two
 * scaled by the widget's property; subControlRect turns them into groove and handle rectangles;
 * hitTestComplexControl and drawComplexControl both read those rectangles, so what the mouse hits
 * is what was painted. These calls go through proxy(), so a style wrapped around this one can
 * still change a number for all of them. Results come from the option and widget passed in, not
 * from anything remembered between calls.
 */
#include "app/ZTCommonStyle.h"

#include "app/QtUtil.h"

#include <QCommonStyle>
#include <QDebug>
#include <QMetaEnum>
#include <QPainter>
#include <QPolygon>
#include <QSlider>
#include <QStyleOption>
#include <qdrawutil.h>

#include <climits>

namespace zentrel {

namespace {

// Qt's enum metadata supplies the text, so the log shows a key instead of a number; valueToKey
// gives null for a value without a key.
const char *metricName(QStyle::PixelMetric metric)
{
    return QMetaEnum::fromType<QStyle::PixelMetric>().valueToKey(metric);
}

const char *controlName(QStyle::ComplexControl control)
{
    return QMetaEnum::fromType<QStyle::ComplexControl>().valueToKey(control);
}

const char *subControlName(QStyle::SubControl subControl)
{
    return QMetaEnum::fromType<QStyle::SubControl>().valueToKey(subControl);
}

// The handle's edges, drawn with the light, midlight, dark and shadow colours of a Windows
// slider handle around the body and toward its point.
enum class Direction { Up, Down, Left, Right };

// Splits the handle into a rectangular body and a triangular point half as long as the handle is
// wide, then fills both and draws bevelled edges. Up with width 13 moves y1 down 6 and sets d to
// 6, so the tip lands back on the handle's top row. Down and Right take 3 pixels more off the
// body: with width 13 the bottom moves up 9 and the point comes down 6, so the tip ends 3 pixels
// short of the handle's last row. The painter's pen is left changed.
void drawPointedHandle(QPainter *p, const QStyleOptionSlider *slider, const QRect &handle, const QBrush &brush,
                       Direction dir)
{
    const QColor c0 = slider->palette.shadow().color();
    const QColor c1 = slider->palette.dark().color();
    const QColor c3 = slider->palette.midlight().color();
    const QColor c4 = slider->palette.light().color();
    const int wi = handle.width();
    const int he = handle.height();
    int x1 = handle.x();
    int x2 = handle.x() + wi - 1;
    int y1 = handle.y();
    int y2 = handle.y() + he - 1;
    QPolygon a;
    int d = 0;
    switch (dir) {
    case Direction::Up:
        y1 = y1 + wi / 2;
        d = (wi + 1) / 2 - 1;
        a.setPoints(5, x1, y1, x1, y2, x2, y2, x2, y1, x1 + d, y1 - d);
        break;
    case Direction::Down:
        y2 = y2 - wi / 2 - 3;
        d = (wi + 1) / 2 - 1;
        a.setPoints(5, x1, y1, x1, y2, x1 + d, y2 + d, x2, y2, x2, y1);
        break;
    case Direction::Left:
        x1 = x1 + he / 2;
        d = (he + 1) / 2 - 1;
        a.setPoints(5, x1, y1, x1 - d, y1 + d, x1, y2, x2, y2, x2, y1);
        break;
    case Direction::Right:
        x2 = x2 - he / 2 - 3;
        d = (he + 1) / 2 - 1;
        a.setPoints(5, x1, y1, x1, y2, x2, y2, x2 + d, y1 + d, x2, y1);
        break;
    }
    // Brush, background mode and render hint belong to the caller's painter and are put back; the
    // hint is restored only at the end because the edge lines are drawn under it too.
    const QBrush oldBrush = p->brush();
    const bool oldCompatible = p->testRenderHint(QPainter::Qt4CompatiblePainting);
    const Qt::BGMode oldMode = p->backgroundMode();
    p->setPen(Qt::NoPen);
    p->setBrush(brush);
    p->setRenderHint(QPainter::Qt4CompatiblePainting);
    p->setBackgroundMode(Qt::OpaqueMode);
    p->drawRect(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    p->drawPolygon(a, Qt::OddEvenFill);
    p->setBrush(oldBrush);
    p->setBackgroundMode(oldMode);

    // Each side of the body gets a two-pixel bevel except the side where the point is attached,
    // since a line there would cut the handle in two. The order matters at the corners: the shadow
    // lines for right and bottom come after the light ones and overwrite their shared end pixels.
    if (dir != Direction::Up) {
        p->setPen(c4);
        p->drawLine(x1, y1, x2, y1);
        p->setPen(c3);
        p->drawLine(x1, y1 + 1, x2, y1 + 1);
    }
    if (dir != Direction::Left) {
        p->setPen(c3);
        p->drawLine(x1 + 1, y1 + 1, x1 + 1, y2);
        p->setPen(c4);
        p->drawLine(x1, y1, x1, y2);
    }
    if (dir != Direction::Right) {
        p->setPen(c0);
        p->drawLine(x2, y1, x2, y2);
        p->setPen(c1);
        p->drawLine(x2 - 1, y1 + 1, x2 - 1, y2 - 1);
    }
    if (dir != Direction::Down) {
        p->setPen(c0);
        p->drawLine(x1, y2, x2, y2);
        p->setPen(c1);
        p->drawLine(x1 + 1, y2 - 1, x2 - 1, y2 - 1);
    }
    // The two slopes must meet at one tip although an even width has no middle pixel, so d is
    // worked out again for the second slope. Width 13 gives 6 and 6; width 14 gives 6 and 7, and
    // both times the slopes end in column x1 + 6. The inner lines start one pixel further in, so
    // --d makes them one step shorter.
    switch (dir) {
    case Direction::Up:
        p->setPen(c4);
        p->drawLine(x1, y1, x1 + d, y1 - d);
        p->setPen(c0);
        d = wi - d - 1;
        p->drawLine(x2, y1, x2 - d, y1 - d);
        --d;
        p->setPen(c3);
        p->drawLine(x1 + 1, y1, x1 + 1 + d, y1 - d);
        p->setPen(c1);
        p->drawLine(x2 - 1, y1, x2 - 1 - d, y1 - d);
        break;
    case Direction::Down:
        p->setPen(c4);
        p->drawLine(x1, y2, x1 + d, y2 + d);
        p->setPen(c0);
        d = wi - d - 1;
        p->drawLine(x2, y2, x2 - d, y2 + d);
        --d;
        p->setPen(c3);
        p->drawLine(x1 + 1, y2, x1 + 1 + d, y2 + d);
        p->setPen(c1);
        p->drawLine(x2 - 1, y2, x2 - 1 - d, y2 + d);
        break;
    case Direction::Left:
        p->setPen(c4);
        p->drawLine(x1, y1, x1 - d, y1 + d);
        p->setPen(c0);
        d = he - d - 1;
        p->drawLine(x1, y2, x1 - d, y2 - d);
        --d;
        p->setPen(c3);
        p->drawLine(x1, y1 + 1, x1 - d, y1 + 1 + d);
        p->setPen(c1);
        p->drawLine(x1, y2 - 1, x1 - d, y2 - 1 - d);
        break;
    case Direction::Right:
        p->setPen(c4);
        p->drawLine(x2, y1, x2 + d, y1 + d);
        p->setPen(c0);
        d = he - d - 1;
        p->drawLine(x2, y2, x2 + d, y2 - d);
        --d;
        p->setPen(c3);
        p->drawLine(x2, y1 + 1, x2 + d, y1 + 1 + d);
        p->setPen(c1);
        p->drawLine(x2, y2 - 1, x2 + d, y2 - 1 - d);
        break;
    }
    p->setRenderHint(QPainter::Qt4CompatiblePainting, oldCompatible);
}

} // namespace

double handleScale(const QWidget *widget)
{
    if (!widget)
        return 1;
    // A missing property converts with ok false and so counts as 1. The lower bound means the
    // property can enlarge the handle but not shrink it.
    bool ok = false;
    const double scale = widget->property("handleScale").toDouble(&ok);
    return ok && scale >= 1 ? scale : 1;
}

ZTCommonStyle::ZTCommonStyle() : QProxyStyle(QStringLiteral("fusion")) {}

void ZTCommonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    const State focused = State_HasFocus | State_KeyboardFocusChange;
    // Both bits must be set: focus alone, as after a mouse click, draws no frame. The base call
    // has already painted the button, so the frame lies on top.
    if (element != CE_PushButton || (option->state & focused) != focused)
        return;
    // Fusion's focus outline is one faint pixel; on a rating scale the focus is the only mark of
    // the chosen point, so it must be seen at a glance.
    const int width = qMax(3, dpiScaled(3));
    painter->save();
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A pen paints half its width on either side of the line, so moving in by half keeps the frame
    // inside the button: width 3 gives an inset of 1.5 and covers the outer 3 pixels without being
    // clipped.
    const double inset = width / 2.0;
    painter->drawRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset));
    painter->restore();
}

int ZTCommonStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return dpiScaled(16);
    case PM_SliderThickness:
        // The scale is applied before the DPI conversion, so a handleScale of 2 asks for 44 units
        // of thickness and, below, 26 of length.
        return dpiScaled(22 * handleScale(widget));
    case PM_SliderLength:
        return dpiScaled(13 * handleScale(widget));
    case PM_SliderTickmarkOffset:
        return dpiScaled(7);
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return dpiScaled(19);
    case PM_SliderControlThickness:
        // A null option or one of another type fails the cast and falls through to the base
        // style's answer.
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const int space = slider->orientation == Qt::Horizontal ? slider->rect.height() : slider->rect.width();
            const int n = ((slider->tickPosition & QSlider::TicksAbove) ? 1 : 0)
                        + ((slider->tickPosition & QSlider::TicksBelow) ? 1 : 0);
            if (n == 0)
                return space;
            // Starts from a minimum and adds a share of the remaining space that shrinks as more
            // sides carry ticks. With 40 pixels of space and a slider length of 13, ticks on one
            // side give 6 + 3 = 9, then 31 * 2 / 3 = 20 more, so 29; ticks on both sides give 6 +
            // 34 * 2 / 4 = 23. When nothing remains the minimum is returned, even if it exceeds
            // the space.
            int thick = 6;
            if (n == 1)
                thick += proxy()->pixelMetric(PM_SliderLength, option, widget) / 4;
            const int rest = space - thick;
            if (rest > 0)
                thick += (rest * 2) / (n + 2);
            qDebug() << this << "::pixelMetric(" << metricName(metric) << ") rect=" << option->rect
                     << " widget=" << widget << " pixMet=" << thick << " space=" << rest << " thick=" << thick
                     << " n=" << n;
            return thick;
        }
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ZTCommonStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                             QStyleHintReturn *returnData) const
{
    // QSlider moves its handle straight to the pointer for these buttons instead of stepping by a
    // page; the right button keeps the page step through the next hint.
    if (hint == SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton | Qt::MiddleButton;
    if (hint == SH_Slider_PageSetButtons)
        return Qt::RightButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ZTCommonStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                    const QWidget *widget) const
{
    if (control != CC_Slider)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider)
        return QRect();
    const int thickness = proxy()->pixelMetric(PM_SliderThickness, slider, widget);
    const int tickOffset = proxy()->pixelMetric(PM_SliderTickmarkOffset, slider, widget);
    // Ticks above, or left of a vertical slider, push groove and handle away from that edge to
    // make room. With an offset of 7 and a thickness of 22 the groove fills rows 7 to 28; the - 1
    // is there because a QRect built from two points includes both.
    const int offset = (slider->tickPosition & QSlider::TicksAbove) ? tickOffset : 0;
    const QRect rect = slider->rect;
    const bool horizontal = slider->orientation == Qt::Horizontal;
    QRect result;
    if (subControl == SC_SliderGroove) {
        if (horizontal)
            result = QRect(QPoint(rect.left(), rect.top() + offset),
                           QPoint(rect.right(), rect.top() + offset + thickness - 1));
        else
            result = QRect(QPoint(rect.left() + offset, rect.top()),
                           QPoint(rect.left() + offset + thickness - 1, rect.bottom()));
    } else if (subControl == SC_SliderHandle) {
        const int len = proxy()->pixelMetric(PM_SliderLength, slider, widget);
        // The handle's leading edge travels over the length minus the handle itself, so it stays
        // inside the slider at both ends: 200 pixels wide with a 13-pixel handle leaves 187, and
        // the maximum puts it on pixels 187 to 199. If no span is left, the position is 0.
        const int span = (horizontal ? rect.width() : rect.height()) - len;
        const int pos = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition, span,
                                                slider->upsideDown);
        if (horizontal)
            result = QRect(rect.left() + pos, rect.top() + offset, len, thickness);
        else
            result = QRect(rect.left() + offset, rect.top() + pos, thickness, len);
    }
    // Mirrors the rectangle within the slider for right-to-left layouts. A subcontrol other than
    // groove or handle is still an empty rectangle here, which callers detect with isValid().
    result = visualRect(slider->direction, rect, result);
    // Serves only the log line, which prints Qt's plain geometry next to this one for comparison;
    // the returned rectangle does not depend on it.
    static QCommonStyle common;
    qDebug() << this << "::subControlRect(" << controlName(control) << ", " << option << ", "
             << subControlName(subControl) << ", " << widget << ") w->size()=" << (widget ? widget->size() : QSize())
             << " minSize=" << (widget ? widget->minimumSize() : QSize()) << " r=" << result
             << " QCommon rect=" << common.subControlRect(control, option, subControl, widget);
    return result;
}

QStyle::SubControl ZTCommonStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                        const QPoint &point, const QWidget *widget) const
{
    const auto *slider = control == CC_Slider ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
    if (!slider)
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    // The handle must be tested first: it lies within the groove's rectangle and has its full
    // thickness, so the groove test would otherwise claim every point on it.
    const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    if (handle.isValid() && handle.contains(point))
        return SC_SliderHandle;
    const QRect groove = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    if (groove.isValid() && groove.contains(point))
        return SC_SliderGroove;
    return slider->tickPosition != QSlider::NoTicks ? SC_SliderTickmarks : SC_None;
}

void ZTCommonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                                       const QWidget *widget) const
{
    if (control != CC_Slider) {
        QProxyStyle::drawComplexControl(control, option, p, widget);
        return;
    }
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider)
        return;
    const int thickness = proxy()->pixelMetric(PM_SliderThickness, slider, widget);
    const int len = proxy()->pixelMetric(PM_SliderLength, slider, widget);
    const int ticks = slider->tickPosition;
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const QRect groove = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);

    if ((slider->subControls & SC_SliderGroove) && groove.isValid()) {
        // Centres the groove, then shifts it away from the point so that it lines up with the
        // handle's body. Thickness 22 and length 13 give 11; ticks above only make it 12, ticks
        // below only 10, and ticks on both sides cancel out.
        int mid = thickness / 2;
        if (ticks & QSlider::TicksAbove)
            mid += len / 8;
        if (ticks & QSlider::TicksBelow)
            mid -= len / 8;
        p->setPen(slider->palette.shadow().color());
        if (horizontal) {
            qDrawWinPanel(p, groove.x(), groove.y() + mid - 2, groove.width(), 4, slider->palette, true);
            p->drawLine(groove.x() + 1, groove.y() + mid - 1, groove.x() + groove.width() - 3, groove.y() + mid - 1);
        } else {
            qDrawWinPanel(p, groove.x() + mid - 2, groove.y(), 4, groove.height(), slider->palette, true);
            p->drawLine(groove.x() + mid - 1, groove.y() + 1, groove.x() + mid - 1, groove.y() + groove.height() - 3);
        }
    }

    if (slider->subControls & SC_SliderTickmarks) {
        const QColor window = slider->palette.color(QPalette::Window);
        // On a light window the ticks are a darker shade of it; below a lightness of 0.3 darkening
        // would hardly show, so the button colour is used.
        p->setPen(window.lightnessF() >= 0.3 ? window.darker(140) : slider->palette.color(QPalette::Button));
        const int tickOffset = proxy()->pixelMetric(PM_SliderTickmarkOffset, slider, widget);
        const int available = proxy()->pixelMetric(PM_SliderSpaceAvailable, slider, widget);
        int interval = slider->tickInterval;
        // Without an explicit interval the single step is used unless its ticks would be under 3
        // pixels apart. For 0 to 100 over 200 pixels a step of 1 is 2 pixels, so the page step
        // takes over.
        if (interval < 1) {
            interval = slider->singleStep;
            if (sliderPositionFromValue(slider->minimum, slider->maximum, interval, available)
                    - sliderPositionFromValue(slider->minimum, slider->maximum, 0, available)
                < 3)
                interval = slider->pageStep;
        }
        // The loop below advances by this amount and would not end with a step of 0.
        if (interval < 1)
            interval = 1;
        const QRect rect = slider->rect;
        const int extent = (horizontal ? rect.width() : rect.height()) - len;
        const int start = horizontal ? rect.x() : rect.y();
        int v = slider->minimum;
        // Running one past the maximum lets a tick that just misses it be drawn on it: 0 to 9 by 5
        // visits 0, 5 and 10, and the 10 is clamped to 9. With an interval of 1 the maximum
        // already has its tick, so that extra round is skipped.
        while (v <= slider->maximum + 1) {
            if (v == slider->maximum + 1 && interval == 1)
                break;
            const int value = qMin(v, slider->maximum);
            // Uses the same travel as the handle plus half its length, so a tick sits at the
            // handle's centre for that value: 187 + 6 = 193 for a handle on pixels 187 to 199.
            const int pos = start
                          + sliderPositionFromValue(slider->minimum, slider->maximum, value, extent, slider->upsideDown)
                          + len / 2;
            // Ticks at the two ends start one pixel nearer the slider's edge and so stand out as
            // slightly longer.
            const int gap = (value == slider->minimum || value == slider->maximum) ? 1 : 2;
            if (horizontal) {
                if (ticks & QSlider::TicksAbove)
                    p->drawLine(pos, rect.top() + gap, pos, rect.top() + tickOffset);
                if (ticks & QSlider::TicksBelow)
                    p->drawLine(pos, rect.bottom() - gap, pos, rect.bottom() - tickOffset);
            } else {
                if (ticks & QSlider::TicksAbove)
                    p->drawLine(rect.left() + gap, pos, rect.left() + tickOffset, pos);
                if (ticks & QSlider::TicksBelow)
                    p->drawLine(rect.right() - gap, pos, rect.right() - tickOffset, pos);
            }
            if (v > INT_MAX - interval)
                break;
            v += interval;
        }
    }

    if (slider->subControls & SC_SliderHandle) {
        // A disabled handle is dithered. Both drawing paths below switch to opaque background
        // mode, which fills the pattern's gaps instead of letting the groove show through.
        const QBrush brush = (slider->state & State_Enabled)
                                 ? QBrush(slider->palette.color(QPalette::Button))
                                 : QBrush(slider->palette.color(QPalette::Button), Qt::Dense4Pattern);
        if (slider->state & State_HasFocus) {
            // The focus frame takes its state and palette from the slider but needs its own
            // rectangle. It is drawn before the handle, which therefore covers it where they
            // overlap.
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*slider);
            focus.rect = subElementRect(SE_SliderFocusRect, slider, widget);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
        }
        const bool above = ticks & QSlider::TicksAbove;
        const bool below = ticks & QSlider::TicksBelow;
        // Ticks on both sides or on neither give the handle no side to point to, so it is a plain
        // raised button.
        if (above == below) {
            const Qt::BGMode oldMode = p->backgroundMode();
            p->setBackgroundMode(Qt::OpaqueMode);
            qDrawWinButton(p, handle, slider->palette, false, &brush);
            p->setBackgroundMode(oldMode);
            return;
        }
        // The handle points at its ticks. Qt uses the same flag for above and left, and for below
        // and right, so one test serves both orientations.
        const Direction dir = horizontal ? (above ? Direction::Up : Direction::Down)
                                         : (above ? Direction::Left : Direction::Right);
        drawPointedHandle(p, slider, handle, brush, dir);
    }
}

} // namespace zentrel
