// One top-level window per monitor of a run; monitor 0's is the main run window: it creates
// the others, holds the run lock and owns the list of all windows. Its shortcuts and close
// request end in the abort slots, and so do two-finger swipes; touches and pens become mouse
// events posted through the run loop.
#pragma once

#include "app/PrecisionTimer.h"
#include "script/ScriptSupport.h"

#include <QList>
#include <QLockFile>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <limits>
#include <memory>

class QGestureEvent;
class QPushButton;
class QScrollArea;
class QTouchEvent;
class QWindow;
class QStackedLayout;
class QVBoxLayout;

namespace zentrel {

class ZTControlWidget;
class ZTRunWidget;

class RunWindow : public QWidget
{
    Q_OBJECT

public:
    enum ActionCode { AbortAllCode = 65, AbortBatchCode = 81, AbortScriptCode = 113, AbortBlockCode = 98,
                      DebugWindowCode = 100 };

    // Monitor 0 becomes the main run window (g_runWindow) and creates one window for every
    // further monitor the current script uses.
    explicit RunWindow(int monitor);
    ~RunWindow() override;

    int monitor() const { return _monitor; }

    // Sizes, places and shows the window and builds its children; the main window takes the
    // run lock first and initializes the others. False after a report or a box.
    bool initialize();
    // Hides; the main window also shuts the others down and deletes every window, itself last.
    void shutdown();
    static void clearAllScreens();
    static void raiseAll();
    QWidget *runWidget() const { return _runWidget; }
    ZTRunWidget *openGLWidget() const;
    QWidget *responseWidget() const { return _responseWidget; }
    // Tests and hosts without the display: hand in widgets of their own.
    void setRunWidget(QWidget *widget) { _runWidget = widget; }
    void setResponseWidget(QWidget *widget) { _responseWidget = widget; }
    QWidget *activeControlWidget() const;
    void enterScrollableControls();
    void leaveScrollableControls();
    int scrollDepth() const { return _scrollDepth; }
    void setContentHeight(int height);
    void resetContentHeight();
    // While the scroll view is in use: the widget (the focus widget when none is given) comes into
    // view with 50 pixels to spare on each side; otherwise the scroll bars go back to 0.
    void scrollToWidget(QWidget *widget = nullptr);
    void setBackgroundColor(const QColor &color);
    // The response bar shows the buttons (none: empty); with focus the run widget takes keyboard
    // focus unless a widget beside it (a text field) holds it, without focus it gives it up.
    void setResponseButtons(const QList<ZTKeyButton> &buttons, bool focus);
    QWidget *controlBar() const { return _controlBar; }
    // The run lock's file: in the per-user 0700 temporary folder.
    static QString lockFilePath();
    bool holdsLock() const { return _lockHeld; }

    static RunWindow *forMonitor(int monitor);
    static const QList<RunWindow *> &runWindows();
    // The object is a run window or lies inside one (null: false).
    static bool containsObject(const QObject *object);
    static void setMouseTrackingAll(bool on);
    // The serial of the last action event.
    static quint32 actionSerial();

    // Touch and pen input as mouse events: posted through the run loop, stamped ts.
    void postSyntheticMouseEvent(int type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPointF &global,
                                 QWindow *window, quint32 ts);
    bool touchPressed(QTouchEvent *event);
    bool touchReleased(QTouchEvent *event);
    bool gestureEvent(QGestureEvent *event);
    Qt::MouseButtons syntheticButtons() const { return _buttons; }

signals:
    void sceneUpdated();

public slots:
    void abortBlock();
    void abortScript();
    void abortBatch();
    void abortAll();
    void showDebugWindow();
    void debugBreak();
    void handleWindowStateChanged(Qt::WindowState windowState);
    void handleApplicationStateChanged(Qt::ApplicationState state);
    void handleShortcut();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    static constexpr int kTouchSlots = 6;
    // A press time that means "no earlier press": the first press is never a double click.
    static constexpr qint64 kNoPress = std::numeric_limits<qint64>::min();

    qint64 nowMs() const { return _timer.elapsedWholeMsecs(); }
    bool isDoubleClick(qint64 now, qint64 previous) const;
    bool touchEvent(QTouchEvent *event);
    void cancelTouches(QTouchEvent *event);
    void freeTouchSlots();

    bool takeLock();
    void postAction(int code);
    void buildControlBar();
    QRect windowRectangle() const;

    QVBoxLayout *_layout = nullptr;
    int _scrollDepth = 0;
    QStackedLayout *_stack = nullptr;
    QPointer<QWidget> _runWidget;
    ZTControlWidget *_controls = nullptr;
    QScrollArea *_scrollView = nullptr;
    ZTControlWidget *_scrollableControls = nullptr;
    QPointer<QWidget> _responseWidget;
    QWidget *_controlBar = nullptr;
    QPushButton *_closeButton = nullptr;
    QRect _hotZone;
    std::unique_ptr<QLockFile> _lockFile;
    int _monitor;
    PrecisionTimer _timer;
    int _touchIds[kTouchSlots];
    bool _touchActive[kTouchSlots];
    qint64 _pressTimes[kTouchSlots];
    QPointF _touchPositions[kTouchSlots];
    Qt::MouseButtons _buttons;
    qint64 _lastEventTime = 0;
    // The pen's own last position: its moves carry no button, so no slot holds it.
    QPointF _penPosition;
    bool _hasWindowLayout = false;
    bool _isFullSizeWindow = false;
    bool _lockHeld = false;
    bool _initialized = false;
};

extern RunWindow *g_runWindow;
extern QList<RunWindow *> g_runWindows;

} // namespace zentrel
