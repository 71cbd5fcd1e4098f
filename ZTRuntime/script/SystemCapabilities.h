// The report that opens every build: the performance counter's resolution, each monitor's name,
// colour depth, display mode and refresh rate, and the frame pacing's video-sync mode. Values
// that endanger timing accuracy go out as warnings, so they reach the error report too.
#pragma once

#include <QList>
#include <QString>

namespace zentrel {

struct MonitorCapabilities
{
    QString _name;
    int _colorDepth = 0;   // bits per pixel, 0 unknown
    int _width = 0;        // display mode in pixels, 0 unknown
    int _height = 0;
    double _refreshRate = 0.0;  // Hz, 0 unknown
};

// Reads the machine and posts the report.
void reportSystemCapabilities();
// Posts the report of the values given; monitors in the display's order.
void reportSystemCapabilities(double tickMs, const QList<MonitorCapabilities> &monitors, int videoSyncMode);

// The monitors as the display orders them: the primary screen first.
QList<MonitorCapabilities> monitorCapabilities();

} // namespace zentrel
