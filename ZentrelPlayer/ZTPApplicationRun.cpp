// One test run: the start guard, the record of a run under way in "/current/test", the run
// entry, and afterwards the window, the pending data, the outcome's log line, the error report
// and the finish page; the rerun prompt and when automatic uploads start.
#include "ZTPApplication.h"

#include "ZTPDataManager.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"
#include "ZTPlayerMainWindow.h"

#include "script/ErrorReport.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Util.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QInputMethod>
#include <QTimer>
#include <QUrlQuery>

namespace zentrel {

namespace {

// Counts as unreachable when there is no network object, so callers need no null check of their
// own.
bool runNetworkReachable()
{
    ZTNetwork *network = ZTNetwork::instance();
    return network && network->networkReachable();
}

// The run entry reads a file: URL (a local script named by a launch link) as its path.
QString runnableLocation(const QString &location)
{
    const QUrl url(location, QUrl::TolerantMode);
    return url.isLocalFile() ? url.toLocalFile() : location;
}

// A script named by a path or a file: URL, not one of the service's experiments.
bool isLocalScript(const ZTPTest &test)
{
    if (test.hasNumericExperimentId())
        return false;
    const QUrl url(test.scriptUrl(), QUrl::TolerantMode);
    return url.isLocalFile() || url.scheme().isEmpty();
}

constexpr quint32 kInformation = 0x100u;
constexpr quint32 kWarning = 0x200u;
constexpr quint32 kYesNo = 3u;

} // namespace

bool ZTPApplication::hasNav(const QUrl &url) const
{
    qDebug().noquote() << QStringLiteral("hasNav(") + url.toString(QUrl::RemoveQuery) + QLatin1Char(')');
    return url.scheme().startsWith(QLatin1String("zentrel")) && QUrlQuery(url).hasQueryItem(QStringLiteral("nav"));
}

// Claims the player for one test. Both refusals come before anything is changed, so a false needs
// no undoing. After a true, reportFinishedTest has to follow, or the main window stays disabled
// and each later start is refused.
bool ZTPApplication::beginTest(ZTPTest *test)
{
    if (isClosingDown()) {
        logWarning(QStringLiteral("Attempted to launch test while in the midst of closing down!?! This shouldn't happen!"));
        return false;
    }
    if (_runningTest) {
        logWarning(QStringLiteral("Attempted to set current test while another test is currently running!?! This shouldn't happen!"));
        return false;
    }
    if (_mainWindow) {
        // Recorded before the window is disabled and the run begins, since reportFinishedTest
        // restores the window from these two values.
        _savedWindowState = _mainWindow->windowState();
        _mainWindowWasVisible = _mainWindow->isVisible();
        _mainWindow->setEnabled(false);
    }
    // Transfers do not go on beside a running test. Uploads are taken up again through
    // startDataUploads once the test has ended.
    if (_testManager)
        _testManager->stopDownloads();
    if (_dataManager && _dataManager->isUploading())
        _dataManager->stopUploads();
    if (QInputMethod *method = inputMethod()) {
        method->reset();
        method->hide();
    }
    // From here on isScriptRunning() is true, which makes runScript, handleHandOver and
    // startDataUploads hold back.
    _runningTest = test;
    return true;
}

// Passing no ids keeps those the test already has, as runScript has just stored the link's own.
bool ZTPApplication::launchTest(ZTPTest *test, bool offline) { return runTest(test, offline, nullptr); }

// The ids live on this stack frame and are passed by address, which holds because runTest returns
// only after the run is over.
bool ZTPApplication::launchTestFromUi(ZTPTest *test, const QString &groupId, const QString &subjectId,
                                      const QString &sessionId, bool offline)
{
    const RunIds ids{groupId, subjectId, sessionId};
    return runTest(test, offline, &ids);
}

// Goes through download, claim, record, run and report in that order. False covers a start that
// was refused as well as a run that failed; a run that ended without completing still returns
// true.
bool ZTPApplication::runTest(ZTPTest *test, bool offline, const RunIds *newRunIds)
{
    if (!test)
        return false;
    // A numeric experiment runs from its package: fetched first when it is not cached.
    if (test->hasNumericExperimentId() && !test->localScriptExists() && !_runningTest) {
        if (!runNetworkReachable()) {
            messageBox(tr("Script for experiment %1 is not available offline.").arg(test->experimentName()),
                       tr("Error"), kWarning, _mainWindow);
            return false;
        }
        // The download has to be finished before beginTest, which stops downloads. With another
        // test running this whole block is skipped and beginTest gives the refusal.
        if (!_testManager || !_testManager->downloadAndWait(test))
            return false;
    }
    if (!beginTest(test))
        return false;
    // Stored only now: a refused start leaves the test's newest run as it was.
    if (newRunIds)
        test->setRunIds(newRunIds->groupId, newRunIds->subjectId, newRunIds->sessionId);
    // Read after setRunIds so that the run is given the ids just stored.
    RunArguments run = test->runArguments();
    // A run from the Tests page takes its finish page from finalFinishPage with the new ids; a
    // launch link's page is used as it is. The constant keeps the value from before the run for
    // the leadsNowhere check afterwards.
    const QString ownFinishPage =
        newRunIds ? test->finalFinishPage(run.groupId, run.subjectId, run.sessionId) : test->finishPage();
    run.finishPage = ownFinishPage;
    // With automatic upload switched off each run is an offline one, whatever the caller asked:
    // offline false becomes true. With it on, the caller's choice stands.
    run.offline = _automaticDataUpload ? offline : true;
    // The record must be in the settings before the script starts, because rerunPrompt can only
    // find an interrupted run if it was written beforehand.
    prepareTestRun(run.offline);
    run.scriptUrl = runnableLocation(_testManager ? _testManager->scriptLocation(test) : test->scriptUrl());
    const int result = runScriptFile(run);
    // An offline run of a local script file (scripts/run's links) sent nothing to the service,
    // so the service's finish page has nothing to show for it: only a page of its own opens.
    const bool leadsNowhere = run.offline && isLocalScript(*test) && ownFinishPage.isEmpty();
    // A result that is neither RunFailed nor RunCompleted passes false for both flags: it is
    // logged as a success, but no finish page opens.
    reportFinishedTest(result == RunFailed, result == RunCompleted, leadsNowhere ? QString() : run.finishPage);
    return result != RunFailed;
}

// Expects beginTest to have set _runningTest. A monkey-mode test started from the command line is
// turned into a command-line test here, so its message boxes are suppressed and run() leaves the
// program afterwards.
void ZTPApplication::prepareTestRun(bool offline)
{
    ZTPTest *test = _runningTest;
    if (_commandLineRun && test && test->isMonkeyMode())
        _commandLineTest = true;
    if (_commandLineTest)
        setMessageBoxesSuppressed(true);
    // Row and script name are stored together because rows shift as tests are moved to the top;
    // rerunPrompt trusts the row only if the name still matches. A row of -1 means there is
    // nothing to offer again.
    setPlayerSetting(Setting::CurrentRow, _testManager ? _testManager->indexOf(test) : -1);
    setPlayerSetting(Setting::CurrentScriptName, test ? test->cacheName() : QString());
    setPlayerSetting(Setting::CurrentOffline, offline);
    // This is the mark of an interrupted run: it stays false unless reportFinishedTest is reached.
    setPlayerSetting(Setting::CurrentCompleted, false);
    setPlayerSetting(Setting::CurrentResult, QVariant());
    log((offline ? QStringLiteral("Start Test Offline\t%1") : QStringLiteral("Start Test Online\t%1"))
            .arg(test ? test->logText(true) : QString()));
}

// The address is parsed only to check it, and the browser gets the caller's text unchanged. A
// "file:" address, or text without a scheme, is logged without its query and refused with false.
bool ZTPApplication::openFinishPage(const QString &url)
{
    const QUrl page(url, QUrl::TolerantMode);
    const QString scheme = page.scheme().toLower();
    // Only web pages and the player's own navigation links leave the program.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && !hasNav(page)) {
        log(QStringLiteral("Finish page refused\tURL=%1").arg(page.toString(QUrl::RemoveQuery)));
        return false;
    }
    return openUrlInDesktopBrowser(url);
}

// Ends what beginTest started, then logs and reports the outcome and deals with the finish page.
// Both ways of ending a run come through here, failed or not.
void ZTPApplication::reportFinishedTest(bool failed, bool completed, const QString &finishPage)
{
    // Means that the run came to an end, not that it went well: a failed run sets it too, so
    // rerunPrompt does not offer it again.
    setPlayerSetting(Setting::CurrentCompleted, true);
    setPlayerSetting(Setting::CurrentResult, false);
    ZTPTest *test = _runningTest;
    // Cleared before startDataUploads, which would otherwise see a script still running and not
    // start. The local pointer serves the rest of the function.
    _runningTest = nullptr;
    if (_mainWindow) {
        _mainWindow->setEnabled(true);
        if (_mainWindowWasVisible)
            restoreActiveWindow(_mainWindow, _savedWindowState);
    }
    // The pending files are loaded again before uploads start, so that the upload works from the
    // list as it stands after the run.
    if (_dataManager)
        _dataManager->loadPendingDataFiles();
    startDataUploads();
    const QList<NotificationRef> notifications = collectedNotifications();
    if (failed) {
        log(QStringLiteral("Finished Test\tFailed\t%1\tRuntimeMessageCount=%2").arg(test->logText(true)).arg(notifications.size()));
        appendTestErrorLog(test->experimentName(), QStringLiteral("0"));
        reportRunErrors(test->accountId(), test->experimentId(), test->experimentName(), test->lastGroupId(),
                        test->lastSubjectId(), test->lastSessionId(), test->monkeyMode(), test->homeServer(),
                        notifications);
    } else {
        log(QStringLiteral("Finished Test\tSuccess\t%1\tFinalFinishPage=%2").arg(test->logText(true), finishPage));
        appendTestErrorLog(test->experimentName(), QStringLiteral("1"));
        // A run that did not fail can still have collected messages, and these are sent as a
        // report, except in monkey mode.
        if (!notifications.isEmpty() && !test->isMonkeyMode())
            postErrorReport(test->accountId(), test->experimentId(), test->lastGroupId(), test->lastSubjectId(),
                            test->lastSessionId(), test->homeServer(), notifications);
    }
    // The page opens only after a completed run. In monkey mode an ordinary web page is skipped,
    // and only a navigation link is followed.
    const bool open = completed && !finishPage.isEmpty()
                   && (!test->isMonkeyMode() || hasNav(QUrl(finishPage, QUrl::TolerantMode)));
    // Online, the finish page or the main window is the only sign of the outcome; the message
    // boxes below are for runs that end without a network.
    if (runNetworkReachable()) {
        if (open)
            openFinishPage(finishPage);
        return;
    }
    if (failed) {
        messageBox(tr("Zentrel encountered an error while executing script %1.").arg(test->experimentName()),
                   tr("Error"), kWarning, _mainWindow);
        return;
    }
    // Kept until the network returns, when networkReachableChanged opens it in the main window.
    if (open)
        _pendingNavigateUrl = QUrl(finishPage, QUrl::TolerantMode);
    messageBox(tr("Script %1 completed successfully.").arg(test->experimentName()), tr("Success"), kInformation,
               _mainWindow);
}

// Offers to restart a test whose last run never reached its end, then runs a link that has been
// waiting. The waiting link is run even when the offer is switched off.
void ZTPApplication::rerunPrompt()
{
    if (playerSetting(Setting::OfferRestart).toBool()) {
        const bool previous = _rerunPromptActive;
        // While this is set, scheduleScript only stores a link and startDataUploads does not
        // start, so nothing begins behind the open question.
        _rerunPromptActive = true;
        const int row = playerSetting(Setting::CurrentRow).toInt();
        const QVariant completed = playerSetting(Setting::CurrentCompleted);
        ZTPTest *test = nullptr;
        // Row 2 with completed false is an interrupted run and is looked up; with completed true,
        // or with no value ever stored, nothing is offered.
        if (row != -1 && completed.isValid() && !completed.toBool()) {
            log(QStringLiteral("Incomplete Run Detected."));
            test = _testManager ? _testManager->testAt(row) : nullptr;
        }
        if (test && playerSetting(Setting::CurrentScriptName).toString() == test->cacheName()) {
            log(QStringLiteral("Offering to re-run test.\t%1").arg(test->logText(false)));
            const int answer = messageBox(tr("Test '%1' exited prematurely.\nWould you like to restart it?").arg(test->experimentName()),
                                          tr("Restart Test?"), 0x200u | kYesNo, _mainWindow);
            if (answer == 4) {
                launchTest(test, playerSetting(Setting::CurrentOffline).toBool());
                _rerunPromptActive = previous;
                // A link that came meanwhile runs now, as after a No: it would wait forever.
                runPendingScript();
                return;
            }
            // After a refusal the keys naming the test are removed, so the same run is not offered
            // again at the next start.
            removePlayerSetting(Setting::CurrentRow);
            removePlayerSetting(Setting::CurrentScriptName);
        }
        // Has to come before runPendingScript, which returns at once while the flag is set.
        _rerunPromptActive = previous;
    }
    runPendingScript();
}

// Can be called at any time: it starts uploads only if nothing stands against it, and logs the
// first reason that does. Since reasons are tried in order, a log line saying the network is
// unreachable does not rule out the later ones.
void ZTPApplication::startDataUploads()
{
    if (!runNetworkReachable()) {
        log(QStringLiteral("DataUploads\tNot Started\tNetwork Unreachable"));
    } else if (isScriptRunning()) {
        log(QStringLiteral("DataUploads\tNot Started\tScript Running"));
    } else if (_commandLineRun) {
        log(QStringLiteral("DataUploads\tNot Started\tCommand Line Run"));
    } else if (_rerunPromptActive) {
        log(QStringLiteral("DataUploads\tNot Started\tRe-run prompt"));
    } else if (_pendingScriptUrl.isValid()) {
        log(QStringLiteral("DataUploads\tNot Started\tPendingScript\t URL=%1").arg(_pendingScriptUrl.toString(QUrl::RemoveQuery)));
    } else if (_automaticDataUpload && _dataManager && !_dataManager->isUploading()) {
        log(QStringLiteral("DataUploads\tStarting Upload"));
        _dataManager->startUploads();
    } else if (_automaticDataUpload) {
        log(QStringLiteral("DataUploads\tAlready Started"));
    } else {
        log(QStringLiteral("DataUploads\tNot Started\tAutomaticDataUpload=%1").arg(0));
    }
}

// Reachable opens a waiting page and starts uploads; unreachable stops uploads in progress.
void ZTPApplication::networkReachableChanged(bool reachable)
{
    // _lastReachable starts as false, so without _reachableSeen a first report of false would look
    // like no change and go unlogged.
    if (!_reachableSeen || reachable != _lastReachable)
        log(QStringLiteral("Network Reachable Changed\tReachable=%1").arg(reachable ? 1 : 0));
    _reachableSeen = true;
    _lastReachable = reachable;
    if (reachable) {
        if (_pendingNavigateUrl.isValid() && _mainWindow)
            _mainWindow->navigate(_pendingNavigateUrl);
        // Cleared so that the page opens once and not again each time the network comes back.
        _pendingNavigateUrl.clear();
        startDataUploads();
    } else if (_dataManager && _dataManager->isUploading()) {
        _dataManager->stopUploads();
    }
}

} // namespace zentrel
