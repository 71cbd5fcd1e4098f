// First form: monitors, canvas rectangles, physical units from the monitors' sizes, windows,
// surfaces and the display's script properties are still missing.
// The display singleton: the monitors and the conversion of measures into canvas pixels.
#pragma once

#include "Measure.h"
#include "PropertyBag.h"

namespace zentrel {

class ScriptValue;

class GraphicsBase : public PropertyBag
{
public:
    // The display, created on first use. A display made before the first call becomes the
    // instance itself; its destructor clears the pointer.
    static GraphicsBase *instance();

    GraphicsBase();
    ~GraphicsBase() override;

    // First form: both answers are stored; the display class and the run-window layout settings
    // give them once they exist.
    virtual bool supportsMultipleMonitors() const { return _multipleMonitors; }
    virtual bool hasWindowLayout() const { return _windowLayout; }
    void setMultipleMonitorsSupported(bool on) { _multipleMonitors = on; }
    void setWindowLayout(bool on) { _windowLayout = on; }
    // First form: nothing is prepared until monitors and surfaces exist.
    virtual void prepareMonitor(int monitor) { Q_UNUSED(monitor) }

    virtual int canvasWidth(int monitor) const;
    virtual int canvasHeight(int monitor) const;

    // The number in pixels (unit px) of the monitor's canvas along the axis (0 horizontal,
    // 1 vertical).
    virtual Measure measureToCanvasPixels(double number, int axis, int unit, int monitor) const;
    // The number as a percentage (unit pct) of the monitor's canvas extent along the axis.
    virtual Measure toPercentMeasure(const ScriptValue &value, int axis, int unit,
                                     int monitor) const;

private:
    bool _multipleMonitors = false;
    bool _windowLayout = false;
};

} // namespace zentrel
