// First form: one canvas the size of the primary screen; no monitor list, and physical units
// from the primary screen's reported resolution.
#include "GraphicsBase.h"

#include "ScriptValue.h"
#include "ZTKeywords.h"

#include <QGuiApplication>
#include <QScreen>

namespace zentrel {

namespace {

GraphicsBase *theInstance = nullptr;

// Only monitor 0 has a screen here. The cast yields null both without an application object and
// with one that has no GUI, so callers must handle null.
QScreen *screenOf(int monitor)
{
    if (monitor != 0 || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::primaryScreen();
}

} // namespace

GraphicsBase *GraphicsBase::instance()
{
    // The result of new is not stored because the constructor registers itself in theInstance.
    if (!theInstance)
        new GraphicsBase(); // process-wide; lives until the program ends
    return theInstance;
}

GraphicsBase::GraphicsBase() : PropertyBag(IT_DISPLAY, QString(), nullptr, false)
{
    if (!theInstance)
        theInstance = this;
}

GraphicsBase::~GraphicsBase()
{
    // A second display never became the instance, so its end must not clear the pointer.
    if (theInstance == this)
        theInstance = nullptr;
}

int GraphicsBase::canvasWidth(int monitor) const
{
    const QScreen *screen = screenOf(monitor);
    return screen ? screen->size().width() : 0;
}

int GraphicsBase::canvasHeight(int monitor) const
{
    const QScreen *screen = screenOf(monitor);
    return screen ? screen->size().height() : 0;
}

Measure GraphicsBase::measureToCanvasPixels(double number, int axis, int unit, int monitor) const
{
    const int extent = axis == 0 ? canvasWidth(monitor) : canvasHeight(monitor);
    const QScreen *screen = screenOf(monitor);
    const double dpi = !screen ? 0.0
                       : axis == 0 ? screen->physicalDotsPerInchX()
                                   : screen->physicalDotsPerInchY();
    // Pixels and unknown units keep this number and are only rounded. On a 1920-wide screen at 96
    // dpi, 50 percent gives 960 and 2.54 cm gives 96. Without a screen, extent and dpi are 0, so
    // percent, cm, mm and inches come out as 0.
    double pixels = number;
    switch (unit) {
    case UNIT_PCT:
        pixels = number * extent / 100.0;
        break;
    case UNIT_CM:
        pixels = number * dpi / 2.54;
        break;
    case UNIT_MM:
        pixels = number * dpi / 25.4;
        break;
    case UNIT_IN:
        pixels = number * dpi;
        break;
    case UNIT_PT:
        if (!screen)
            return Measure();
        // The sign is dropped for points: at 96 dpi both 72 and -72 give 96 pixels.
        pixels = (number < 0 ? -number : number) * dpi / 72.0;
        break;
    default:
        break;
    }
    return Measure(double(roundHalfUp(pixels)), UNIT_PX);
}

Measure GraphicsBase::toPercentMeasure(const ScriptValue &value, int axis, int unit,
                                       int monitor) const
{
    const double number = value.toDouble();
    const int extent = axis == 0 ? canvasWidth(monitor) : canvasHeight(monitor);
    if (unit == UNIT_PCT)
        return Measure(number, UNIT_PCT);
    double pixels = number;
    // Physical units pass through whole pixels first: 1 cm at 96 dpi is 37.8, rounded to 38, which
    // is about 1.98 percent of 1920. A number already in pixels keeps its fraction.
    if (unit != UNIT_PX)
        pixels = double(truncateToInt64(measureToCanvasPixels(number, axis, unit, monitor).number()));
    // A zero extent, as without a screen, gives 0 percent instead of a division by zero.
    return Measure(extent ? pixels * 100.0 / extent : 0.0, UNIT_PCT);
}

} // namespace zentrel
