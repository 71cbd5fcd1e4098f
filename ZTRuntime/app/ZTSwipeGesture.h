// Two-finger Z-shaped swipes that abort a run on a touch screen: the quadrant the fingers land
// in picks the block, the script or the batch.
#pragma once

#include <QGesture>
#include <QGestureRecognizer>
#include <QPointF>

namespace zentrel {

class ZTSwipeGesture : public QGesture
{
    Q_OBJECT
public:
    explicit ZTSwipeGesture(QObject *parent = nullptr) : QGesture(parent) {}

    // +1 left half, +2 upper half: 0 lower right, 1 lower left, 2 upper right, 3 upper left.
    int _quadrant = 0;
    double _travel = -1;
    double _tolerance = -1;
    QPointF _origin;
    // 0, 1, 2: the stroke being drawn; 3: finished; -1: no touch yet.
    int _step = -1;
};

class ZTSwipeGestureRecognizer : public QGestureRecognizer
{
public:
    explicit ZTSwipeGestureRecognizer(int touchPoints) : _touchPoints(touchPoints) {}

    QGesture *create(QObject *target) override;
    Result recognize(QGesture *gesture, QObject *watched, QEvent *event) override;
    void reset(QGesture *gesture) override;

private:
    int _touchPoints;
};

// The registered swipe type; 0 until the first main run window registers it for the process.
extern Qt::GestureType g_swipeGestureType;

} // namespace zentrel
