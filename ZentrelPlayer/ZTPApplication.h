// The player's application object: one instance per user (a local server hands a second
// start's command line over), the launch-link schemes, the test library, the pending-data
// manager and the main window; it runs one test at a time through the engine's run entry.
#pragma once

#include "app/ZTRuntimeApplication.h"

#include <QLockFile>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class QDataStream;
class QLocalServer;

namespace zentrel {

class ZTPDataManager;
class ZTPTest;
class ZTPTestManager;
class ZTPlayerMainWindow;

class ZTPApplication : public ZTRuntimeApplication
{
    Q_OBJECT
public:
    ZTPApplication(int &argc, char **argv);
    ~ZTPApplication() override;

    static ZTPApplication *instance();

    bool finishInitialization();
    // Holds the single-instance lock: only the primary empties the temporary folder.
    bool isPrimary() const;
    bool isScriptRunning() const { return _runningTest != nullptr; }
    ZTPTestManager *testManager() const { return _testManager; }
    ZTPDataManager *dataManager() const { return _dataManager; }
    ZTPlayerMainWindow *mainWindow() const;
    QUrl homeUrl() const { return _homeUrl; }
    QUrl logFileUrl() const { return _logFileUrl; }
    QUrl pendingScriptUrl() const { return _pendingScriptUrl; }
    QUrl pendingNavigateUrl() const { return _pendingNavigateUrl; }
    bool automaticDataUpload() const { return _automaticDataUpload; }
    bool testMode() const { return _testMode; }
    QString singletonKey() const { return _singletonKey; }
    // The local server's full path: the per-user runtime folder (0700), else the temporary one.
    QString serverPath() const;

    // For a host that makes its own start-up (the tests): the managers to use; the application
    // takes them as children.
    void adoptManagers(ZTPTestManager *tests, ZTPDataManager *data);
    // The same for the main window (not owned; null to let go): it becomes the runtime's main
    // widget, and the log page's address is taken from the logger.
    void adoptMainWindow(ZTPlayerMainWindow *window);
    // Lays out the home page folder in the cache and sets homeUrl.
    bool setupHomePage();

    void setAutomaticDataUpload(bool on);
    void setTestMode(bool on);
    bool launchTest(ZTPTest *test, bool offline);
    bool launchTestFromUi(ZTPTest *test, const QString &groupId, const QString &subjectId,
                          const QString &sessionId, bool offline);
    void startDataUploads();
    bool hasNav(const QUrl &url) const;

    // The player's own settings, one table of keys with their defaults, in the runtime's store.
    enum class Setting {
        TestMode,             // "testMode"
        AutomaticDataUpload,  // "automaticDataUpload"
        OfferRestart,         // "/OfferRestart": whether the rerun prompt is offered
        CurrentRow,           // "/current/test/row": the latest run's test
        CurrentScriptName,    // "/current/test/uniqueScriptName"
        CurrentOffline,       // "/current/test/offline"
        CurrentCompleted,     // "/current/test/completed": false while a run is under way
        CurrentResult,        // "/current/test/result"
        MainWindowPos,        // "MainWindow/pos": the frame's top-left corner
        MainWindowSize,       // "MainWindow/size": the size without the frame
        LastExportDir,        // "lastExportDir": the folder files were last exported to
    };
    static QString settingKey(Setting setting);
    // The stored value, else the table's default (an invalid value where the table has none).
    static QVariant playerSetting(Setting setting);
    static bool hasPlayerSetting(Setting setting);
    static void setPlayerSetting(Setting setting, const QVariant &value);
    static void removePlayerSetting(Setting setting);
    // "ZentrelPlayer\t%1" (or with "WARNING") in the runtime log, with or without an instance.
    static void logLine(const QString &message, bool warning);

    static QString queryItemValue(const QList<QPair<QString, QString>> &items, const QString &name);
    static QString rawQueryItemValue(const QList<QPair<QString, QString>> &items, const QString &name);
    static bool compareWithPlayerVersion(const QString &required, const QString &player = QString());
    static bool offlineValue(const QString &text);
    // One hand-over message from a stream: 1 a whole list, 0 not all of it has come yet, -1 not
    // a list (counts and lengths beyond what an argument list holds are refused unread).
    static int readHandOver(QDataStream &stream, QStringList &list);
    // The command-line parser's verdict on an argument list (the hand-over's too).
    struct CommandLine
    {
        bool ok = false;
        bool test = false;
        bool compress = false;
        QString positional;
        QString error;
    };
    static CommandLine parseCommandLine(const QStringList &arguments);

    bool event(QEvent *event) override;

public slots:
    void showMainWindow();
    void hideMainWindow();
    void scheduleScript(const QUrl &url);
    bool runScript(const QUrl &url);
    void navigate(const QUrl &url);
    void goHome();
    void log(const QString &message);
    void logWarning(const QString &message);
    void onQuit();

private slots:
    void prepare();
    void run();
    void rerunPrompt();
    void handleSingletonConnection();
    void handleCleanup();
    void displayScriptRunningWarning();
    void openDesktopUrl(const QUrl &url);
    void runPendingScript();
    void networkReachableChanged(bool reachable);

private:
    bool setupLocalServer();
    bool sendToPrimary();
    void handleHandOver(const QStringList &arguments);
    void registerSchemes();
    bool copyFolder(const QString &source, const QString &destination);
    bool beginTest(ZTPTest *test);
    void prepareTestRun(bool offline);
    void reportFinishedTest(bool failed, bool completed, const QString &finishPage);
    // The ids a run from the Tests page gives the test as its newest run, once the start is granted.
    struct RunIds
    {
        QString groupId, subjectId, sessionId;
    };
    bool runTest(ZTPTest *test, bool offline, const RunIds *newRunIds);
    void displayScriptUrlError(const QString &message, const QUrl &url);
    bool showUpdateRequired(const QUrl &url, const QString &requiredVersion);
    bool openFinishPage(const QString &url);
    int compressFile(const QString &fileName);
    bool isClosingDown() const;

    QString _singletonKey;
    std::unique_ptr<QLockFile> _lockFile;
    QLocalServer *_localServer = nullptr;
    ZTPDataManager *_dataManager = nullptr;
    ZTPTestManager *_testManager = nullptr;
    QPointer<ZTPlayerMainWindow> _mainWindow;
    ZTPTest *_runningTest = nullptr;
    QUrl _homeUrl;
    QUrl _logFileUrl;
    QUrl _pendingScriptUrl;
    QUrl _pendingNavigateUrl;
    Qt::WindowStates _savedWindowState;
    bool _mainWindowWasVisible = false;
    bool _testMode = false;
    bool _commandLineRun = false;
    bool _commandLineTest = false;
    bool _automaticDataUpload = true;
    bool _rerunPromptActive = false;
    bool _reachableSeen = false;
    bool _lastReachable = false;
    bool _quitting = false;
};

} // namespace zentrel
