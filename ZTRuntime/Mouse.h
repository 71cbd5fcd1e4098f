// First form: the x, y and monitor properties and the cursor moves are still missing.
// The built-in object mouse: the pointer's position and buttons.
#pragma once

#include "PropertyBag.h"
#include "ZTKeywords.h"

#include <QPoint>

namespace zentrel {

class Mouse : public PropertyBag
{
public:
    Mouse() : PropertyBag(IT_MOUSE, QString(), nullptr, false) {}

    // The pointer's canvas point and 0-based monitor, as the collector last saw it.
    void setPosition(const QPoint &point, int monitor)
    {
        _x = point.x();
        _y = point.y();
        _monitor = monitor;
    }
    int x() const { return _x; }
    int y() const { return _y; }
    int monitor() const { return _monitor; }

private:
    qint32 _x = -1;
    qint32 _y = -1;
    qint32 _monitor = 0;
};

} // namespace zentrel
