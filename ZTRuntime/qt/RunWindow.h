// First form: initialize and shutdown, layouts, the control, scroll and response widgets, window
// modes, the lock file, shortcuts, abort slots, gestures and touch are still missing; the run and
// response widgets are handed in by setRunWidget and setResponseWidget.
// One top-level window per monitor of a run; monitor 0's is the main run window.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace zentrel {

class RunWindow : public QWidget
{
public:
    // Monitor 0 becomes the main run window (g_runWindow). Every window joins g_runWindows.
    explicit RunWindow(int monitor);
    ~RunWindow() override;

    int monitor() const { return _monitor; }

    // First form: covers the monitor's screen, records the area for the interstitial window,
    // shows itself and waits until it is exposed; false when it does not appear.
    bool initialize();
    // Takes focus away and hides; the window of monitor 0 also shuts the others down. The
    // windows are not deleted.
    void shutdown();
    // First form: fills every run window with the current Script's screen colour.
    static void clearAllScreens();
    QWidget *runWidget() const { return _runWidget; }
    QWidget *responseWidget() const { return _responseWidget; }
    void setRunWidget(QWidget *widget) { _runWidget = widget; }
    void setResponseWidget(QWidget *widget) { _responseWidget = widget; }

    static RunWindow *forMonitor(int monitor);
    static const QList<RunWindow *> &runWindows();
    // The object is a run window or lies inside one (null: false).
    static bool containsObject(const QObject *object);
    static void setMouseTrackingAll(bool on);

private:
    QPointer<QWidget> _runWidget;
    QPointer<QWidget> _responseWidget;
    int _monitor;
};

extern RunWindow *g_runWindow;
extern QList<RunWindow *> g_runWindows;

} // namespace zentrel
