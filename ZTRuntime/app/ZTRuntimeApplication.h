// The runtime's application object: routes input to the run loop while a script is active,
// ends the process on an escaped exception, switches idle and run state, counts host pauses,
// owns the splash window and flags a network loss during a run.
#pragma once

#include <QApplication>
#include <QPalette>
#include <QPointer>

#include <atomic>

class QWindow;

namespace zentrel {

class SplashWnd;

class ZTRuntimeApplication : public QApplication
{
    Q_OBJECT
public:
    class Platform;

    ZTRuntimeApplication(int &argc, char **argv);
    ~ZTRuntimeApplication() override;

    static ZTRuntimeApplication *instance();

    bool notify(QObject *receiver, QEvent *event) override;

    void setScriptActive(bool active);
    bool isScriptActive() const { return _scriptActive.load(); }
    // Style, keyboard hook and accessibility keys of the state now in force.
    virtual void applyScriptActiveState();

    // A host's counted pause and resume of a running script.
    void systemPause();
    void systemUnpause();
    static bool isPaused();
    static int pauseCount();
    // The display asks before presenting frames; always true here.
    static bool canPresentFrames() { return true; }

    bool createSplashWindow();
    void showSplashWindow();
    void hideSplashWindow();
    void closeSplashWindow(bool delayed);
    QWidget *splashWindow() const;
    QPointer<SplashWnd> splashWindowPointer() const { return _splash; }
    void updateSplashMessage(const QString &text);

    void applyContentOrientation(int orientation);
    int requestedOrientation() const { return _requestedOrientation; }

    // The host's main window, over which the splash window places itself.
    QPointer<QWidget> mainWidget;

    // Set when the network became unreachable while a script was active; the run entry clears
    // it at the start of a run and reads it after the load.
    static std::atomic<bool> networkLostDuringScript;

signals:
    void paused();
    void resumed();

public slots:
    void handleFocusChanged(QWindow *window);
    void handleFocusObjectChanged(QObject *object);
    void handleApplicationStateChanged(Qt::ApplicationState state);
    void handleNetworkReachableChanged(bool reachable);

private:
    void platformInit();
    bool fatalException(const QString &logText, const QString &title, const QString &text, int exitCode);

    Platform *_platform = nullptr;
    QPointer<SplashWnd> _splash;
    // A closed splash waits on timers; one the loop never reaches again is freed on exit.
    QPointer<SplashWnd> _closingSplash;
    std::atomic<bool> _scriptActive{false};
    int _requestedOrientation = 0;
    QPalette _savedPalette;
};

} // namespace zentrel
