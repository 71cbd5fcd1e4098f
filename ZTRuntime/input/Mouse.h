// The built-in object mouse: the pointer's canvas position and monitor as the collector last
// saw it; writing x or y moves the system cursor there.
#pragma once

#include "model/PropertyBag.h"
#include "model/ZTKeywords.h"

#include <QPoint>

namespace zentrel {

class Mouse : public PropertyBag
{
public:
    Mouse() : PropertyBag(IT_MOUSE, QString(), nullptr, false) {}
    ~Mouse() override;

    // The pointer's canvas point and 0-based monitor.
    void setPosition(const QPoint &point, int monitor)
    {
        _x = point.x();
        _y = point.y();
        _monitor = monitor;
    }
    int x() const { return _x; }
    int y() const { return _y; }
    int monitor() const { return _monitor; }

    // x and y; monitor reads 1-based (-1 stays -1).
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    // x and y in pixels of the stored monitor; the cursor follows at once.
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

private:
    void moveCursorToPosition() const;

    qint32 _x = -1;
    qint32 _y = -1;
    qint32 _monitor = 0;
};

} // namespace zentrel
