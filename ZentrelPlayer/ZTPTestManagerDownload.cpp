// The download side of the test library: one package at a time from the home server's
// script-download path into the temporary folder, extracted into the test's cache folder.
#include "ZTPTestManager.h"

#include "ZTPApplication.h"
#include "ZTPTest.h"

#include "model/BuildConstants.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "platform/Settings.h"
#include "platform/WinUtil.h"
#include "data/UnZipFile.h"
#include "net/ZTNetwork.h"
#include "net/ZTNetworkPendingState.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace zentrel {

namespace {

// The test may be null, because it can be deleted while its package is on the way; the log line
// then starts with an empty prefix. A zip that cannot be removed is logged and does not change the
// outcome of the download.
void removeZip(ZTPTestManager *manager, ZTPTest *test, const QString &zipPath)
{
    QString error;
    if (!forceRemoveFile(zipPath, error))
        ZTPApplication::logLine(QStringLiteral("%1\tTest Manager\tFailed to remove %2")
                                    .arg(test ? test->logText(false) : QString(), zipPath), true);
    Q_UNUSED(manager);
}

} // namespace

QUrl ZTPTestManager::downloadUrl(const ZTPTest *test)
{
    QUrl url = makeHttpsUrl(QLatin1String(build::downloadScriptPath), test->homeServer());
    if (url.isEmpty())
        return url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("experimentid"), test->experimentId());
    query.addQueryItem(QStringLiteral("accountid"), QString::number(test->accountId()));
    query.addQueryItem(QStringLiteral("ztversion"), test->lastVersion());
    query.addQueryItem(QStringLiteral("timestamp"),
                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // The key is the encrypted text of the four items above, so it is computed before "key" itself
    // is added. The order of the items and the PrettyDecoded form are part of that text; changing
    // either changes the key.
    const QString items = query.toString(QUrl::PrettyDecoded);
    query.addQueryItem(QStringLiteral("key"),
                       encryptAesToUrlText(items, settingValue(SettingKey::ScriptDownloadPassPhrase).toString()));
    url.setQuery(query);
    return url;
}

// Both members count because they are not cleared together: cancelCurrentDownload forgets the test
// but leaves the state in place, and the manager stays busy while that state holds.
bool ZTPTestManager::isBusy() const { return _currentDownloadState || _currentDownload; }

void ZTPTestManager::startNextDownload()
{
    if (isBusy()) {
        if (_currentDownload)
            log(_currentDownload, QStringLiteral("Cache Download already running!"));
        return;
    }
    ZTNetwork *network = ZTNetwork::instance();
    // The early returns here and below come before takeFirst, so the queue is kept for a later
    // call.
    if (!network || !network->networkReachable()) {
        ZTPApplication::logLine(QStringLiteral("Test Manager\tCan't start download without a reachable network."), false);
        return;
    }
    if (ZTPApplication *app = ZTPApplication::instance(); app && app->isScriptRunning()) {
        ZTPApplication::logLine(QStringLiteral("Test Manager\tCan't start download while a script is running!"), false);
        return;
    }
    if (_downloadQueue.isEmpty())
        return;
    _currentDownload = _downloadQueue.takeFirst();
    // The callbacks capture this guarded pointer, not a raw one, because the test can be removed
    // during the transfer. It is already null here if the test was deleted while it waited in the
    // queue.
    QPointer<ZTPTest> test = _currentDownload;
    if (!test)
        return;
    const QUrl url = downloadUrl(test);
    const QString zipPath = tempDirectoryOrSystemTemp().absoluteFilePath(test->cacheName() + QStringLiteral(".zip"));
    const QString outputFolder = test->cacheDirectory(_scriptsDir.absolutePath());
    const QString name = test->experimentName();
    // The key is never written to the log: the address is logged without its query.
    log(test, QStringLiteral("Cache Start Download\tDownloadURL=%1\tZipFilePath=%2\tOutputPath=%3")
                  .arg(url.toString(QUrl::RemoveQuery), zipPath, outputFolder));
    // The callbacks check this first, since a transfer can end after the manager is gone.
    QPointer<ZTPTestManager> self(this);
    auto onFinished = [self, test, name, zipPath, outputFolder](QNetworkReply *) {
        if (!self)
            return;
        UnZipFile zip;
        if (!zip.open(zipPath, QString())) {
            emit self->cacheFailed(QObject::tr("Failed to open %1's zip file. Error: %2").arg(name, zip.lastError()), true);
            removeZip(self, test, zipPath);
            return;
        }
        if (zip.extractAll(outputFolder, false)) {
            // Closed before removal, because Windows does not normally delete a file that is still
            // open.
            zip.close();
            removeZip(self, test, zipPath);
            // Deferred until this callback has returned, because cacheComplete resets the pending
            // state of the very transfer that is calling.
            QTimer::singleShot(0, self.data(), &ZTPTestManager::cacheComplete);
            return;
        }
        // Read before close(), so that the message carries the error of the extraction.
        const QString error = zip.lastError();
        emit self->cacheFailed(QObject::tr("Failed to extract script %1's zip archive! Error: %2").arg(name, error), true);
        zip.close();
        removeZip(self, test, zipPath);
    };
    auto onError = [self, test, zipPath](QNetworkReply *reply, const QString &errorText) {
        if (!self)
            return;
        // Without a reply there is nothing to tell an abort from a real failure, so the error is
        // displayed.
        bool display = true;
        if (reply) {
            self->logWarning(test, QStringLiteral("Failed test download! Error: %1 ErrorText: %2 StatusCode: %3 ReasonPhrase: %4")
                                       .arg(QString::number(int(reply->error())), reply->errorString(),
                                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString(),
                                            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
            // Qt ends a stalled transfer as cancelled too; only the program's own abort is silent.
            display = reply->error() != QNetworkReply::OperationCanceledError
                   || !ZTNetworkPendingState::wasAbortedByProgram(reply);
        }
        removeZip(self, test, zipPath);
        emit self->cacheFailed(errorText, display);
    };
    _currentDownloadState = network->downloadToFileAsync(QNetworkRequest(url), zipPath, onFinished, onError);
}

void ZTPTestManager::cacheComplete()
{
    int row = -1;
    // The test is null when the download was cancelled or the test deleted in the meantime; then
    // only the state is reset and the queue goes on.
    if (ZTPTest *test = _currentDownload) {
        const QString root = _scriptsDir.absolutePath();
        QString problem;
        // Only a refusal that comes with a problem text counts as a failure; a refusal with an
        // empty text carries on as completed. The handler is called directly while
        // _currentDownload is still set, because it needs the test to clear its cache.
        if (test->hasNumericExperimentId() && !test->adoptPackageScript(root, &problem) && !problem.isEmpty()) {
            handleCacheFailed(problem, true);
            return;
        }
        test->cacheComplete(root);
        test->save(_testsDir.absolutePath());
        log(test, QStringLiteral("Cache Completed\t%1").arg(test->localScriptPath()));
        row = indexOf(test);
        if (_awaited == test)
            _awaitedOutcome = test->localScriptExists() ? 1 : -1;
    }
    // Both are cleared before dataChanged, so that the view no longer reads the row as
    // downloading, and before the next start, which isBusy would otherwise refuse.
    _currentDownload = nullptr;
    _currentDownloadState.reset();
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 3), {Qt::CheckStateRole});
    if (!_downloadQueue.isEmpty())
        QTimer::singleShot(250, this, &ZTPTestManager::startNextDownload);
}

void ZTPTestManager::handleCacheFailed(const QString &message) { handleCacheFailed(message, true); }

void ZTPTestManager::handleCacheFailed(const QString &message, bool displayError)
{
    int row = -1;
    if (ZTPTest *test = _currentDownload) {
        // Removes what a broken extraction may have left, so that a partial package is not taken
        // for a cached one.
        if (test->clearCache(_scriptsDir.absolutePath()))
            log(test, QStringLiteral("Cleared residual cache state."));
        test->save(_testsDir.absolutePath());
        log(test, QStringLiteral("Cache Failed\t%1").arg(message));
        row = indexOf(test);
    }
    // A missing current download also ends the wait: after a cancel there is no test left to
    // compare with, and downloadAndWait would otherwise go on looping. The failure of a different,
    // still current test leaves the wait alone.
    if (_awaited && (_awaited == _currentDownload || !_currentDownload))
        _awaitedOutcome = -1;
    _currentDownload = nullptr;
    _currentDownloadState.reset();
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 3), {Qt::CheckStateRole});
    // Shown last, when the download state is already reset, so events handled while the box is
    // open find that transfer finished.
    if (displayError)
        messageBox(message, tr("Cache Failed"), BoxWarning);
}

void ZTPTestManager::stopDownloads()
{
    // Read before the queue is cleared, since afterwards it could not tell whether rows had been
    // showing a pending mark.
    const bool active = _currentDownload || !_downloadQueue.isEmpty();
    _downloadQueue.clear();
    if (_currentDownloadState)
        _currentDownloadState->abort();
    _currentDownload = nullptr;
    if (active && !_tests.isEmpty())
        emit dataChanged(index(0, 0), index(_tests.size() - 1, 3), {Qt::CheckStateRole});
}

void ZTPTestManager::cancelCurrentDownload()
{
    if (_currentDownloadState)
        _currentDownloadState->abort();
    // With the test forgotten, a failure reported later by the aborted transfer finds no test and
    // leaves its cache and state files alone. The queue is not touched.
    _currentDownload = nullptr;
}

// True means the test was queued, not that it was downloaded. Network and running script are
// checked later, in startNextDownload.
bool ZTPTestManager::queueDownload(int row)
{
    ZTPTest *test = testAt(row);
    if (!test)
        return false;
    _downloadQueue.append(test);
    QTimer::singleShot(0, this, &ZTPTestManager::startNextDownload);
    return true;
}

bool ZTPTestManager::downloadAndWait(ZTPTest *test)
{
    if (!test)
        return false;
    // A download of another test that is winding down ends first.
    QEventLoop loop;
    // Wakes the local loop every 20 milliseconds so that the conditions below are tested again;
    // nothing else makes loop.exec() return while the application keeps running.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    poll.start(20);
    while (isBusy() && _currentDownload != test)
        loop.exec();
    // Set before the download is started, so that an outcome reported at any later moment is
    // recorded for this test. If the test is already downloading, the call just joins that
    // transfer.
    _awaited = test;
    _awaitedOutcome = 0;
    if (_currentDownload != test) {
        // Placed in front of the waiting tests and started directly, so the next line can see at
        // once whether startNextDownload refused. On refusal the test is taken out of the queue
        // again.
        _downloadQueue.prepend(test);
        startNextDownload();
        if (_currentDownload != test) {
            _awaited = nullptr;
            _downloadQueue.removeAll(QPointer<ZTPTest>(test));
            return false;
        }
    }
    // Ends with an outcome or when the test is deleted, which turns _awaited null.
    while (_awaitedOutcome == 0 && _awaited)
        loop.exec();
    // The outcome is tested first: if the wait ended because the test was deleted, it is still 0
    // and the raw pointer is not used.
    const bool cached = _awaitedOutcome > 0 && test->localScriptExists();
    _awaited = nullptr;
    return cached;
}

} // namespace zentrel
