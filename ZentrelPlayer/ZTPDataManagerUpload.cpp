// The upload cycle of the pending results: one request at a time, a pause after each, attempts
// counted per chunk in five tiers.
#include "ZTPDataManager.h"

#include "app/Environment.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimer>

#include <limits>

namespace zentrel {

namespace {
// Tiers run from 0 to 4, so a result whose least-tried unfinished chunk has had five attempts is
// not picked again until startUploads() clears the counters.
constexpr int kTiers = 5;

// A missing network object counts as unreachable.
bool uploadNetworkReachable()
{
    ZTNetwork *network = ZTNetwork::instance();
    return network && network->networkReachable();
}
} // namespace

// Emits at each call, even when the value stays the same, so listeners can hear the same state
// twice.
void ZTPDataManager::setRunning(bool running)
{
    _running = running;
    emit runningChanged(running);
}

void ZTPDataManager::startUploads()
{
    if (_running)
        return;
    setRunning(true);
    log(QStringLiteral("Start Uploads\tPending Data=%1\tVisible=%2").arg(_allData.size()).arg(_visibleData.size()));
    // Each start gives all results their full set of tiers again.
    for (const DataFilePointer &file : _allData) {
        for (int &count : file->attempts)
            count = 0;
    }
    if (!_visibleData.isEmpty())
        emit dataChanged(index(0, 0), index(_visibleData.size() - 1, 2));
    // The first request is made from the event loop, after the caller has returned.
    QTimer::singleShot(0, this, &ZTPDataManager::startNextUpload);
}

void ZTPDataManager::stopUploads()
{
    // The flag falls before the abort, so when a handler then reaches scheduleNextUpload() no
    // further request is scheduled.
    setRunning(false);
    log(QStringLiteral("Stop Uploads\tPending Data=%1").arg(_allData.size()));
    if (_currentUpload)
        _currentUpload->abort();
}

void ZTPDataManager::startNextUpload()
{
    auto trace = [this] {
        qDebug().noquote() << QStringLiteral("startNextUpload() running=%1 isNetworkReachable()=%2 _allData.isEmpty()=%3 _currentUpload=%4")
                                  .arg(_running ? "true" : "false", uploadNetworkReachable() ? "true" : "false",
                                       _allData.isEmpty() ? "true" : "false")
                                  .arg(quintptr(_currentUpload.data()), 0, 16);
    };
    // A pause timer may still fire after a stop, or while a request is under way; such a call ends
    // here, which keeps the cycle to one request at a time.
    if (!_running || _currentUpload) {
        trace();
        return;
    }
    if (!uploadNetworkReachable() || _allData.isEmpty()) {
        trace();
        log(QStringLiteral("Stopping Uploads\tNetworkReachable=%1\tPending Data=%2")
                .arg(uploadNetworkReachable() ? 1 : 0)
                .arg(_allData.size()));
        setRunning(false);
        return;
    }
    DataFilePointer file;
    // Low tiers come first, so a result tried once waits until untried ones have had their turn:
    // with counters 1 and 0, tier 0 picks the second although it stands later in the list.
    for (int tier = 0; tier < kTiers && !file; ++tier)
        file = findNextUpload(tier);
    if (!file) {
        qDebug().noquote() << QStringLiteral("No more eligible data files available.");
        log(QStringLiteral("Stopping Uploads\tNo more elible files available."));
        setRunning(false);
        return;
    }
    int chunk = file->nextUnsentChunk();
    qDebug().noquote() << QStringLiteral("ZTPDataManager::startNextUpload() fileName=%1 chunkCount=%2 nextUnsentChunk=%3 nextPendingChunk=%4")
                              .arg(file->pendingFileName())
                              .arg(file->chunkStates().size())
                              .arg(chunk)
                              .arg(file->nextPendingChunk());
    // A negative index means nothing was found, and the next lookup gets its chance.
    if (chunk < 0)
        chunk = file->nextPendingChunk();
    if (chunk < 0) {
        // Chunks left "being sent" while nothing is in flight are sent again.
        const QList<ChunkState> states = file->chunkStates();
        chunk = states.indexOf(ChunkSending);
    }
    // With nothing to send in this result, the cycle goes on after the usual pause instead of
    // stopping.
    if (chunk < 0)
        return scheduleNextUpload();
    // State, count and time are set before the request is made, so an attempt that fails to start
    // counts too and moves the result to a later tier.
    file->setChunkState(chunk, ChunkSending);
    while (file->attempts.size() <= chunk)
        file->attempts.append(0);
    ++file->attempts[chunk];
    file->lastUploadAttempt = QDateTime::currentDateTime();
    const QString path = _pendingFilesDir.absoluteFilePath(file->pendingFileName());
    // The callbacks hold the shared pointer by value, so the record outlives its removal from the
    // lists while the request is in flight.
    const DataFilePointer held = file;
    auto onFinished = [this, held, chunk](QNetworkReply *reply) { handleUploadFinished(held, chunk, reply); };
    auto onError = [this, held, chunk](QNetworkReply *reply, const QString &text) {
        handleUploadError(held, chunk, reply, text);
    };
    ZTNetwork *network = ZTNetwork::instance();
    if (file->chunkStates().size() > 1) {
        QNetworkRequest request = file->createPartRequest(chunk);
        // The last part is usually shorter: with a body of 2500 bytes, a limit of 1000 and an
        // offset of 2000, the length is 500. An offset past the end gives 0, not a negative
        // length.
        const qint64 length = qMax<qint64>(0, qMin(file->maxChunkSize(), file->bodySize() - file->partOffset(chunk)));
        request.setHeader(QNetworkRequest::ContentLengthHeader, length);
        _currentUpload = network->postFileChunkAsync(request, path, file->partOffset(chunk), file->maxChunkSize(),
                                                     onFinished, onError);
    } else {
        _currentUpload = network->postFileAsync(file->request(), path, onFinished, onError);
    }
    if (_currentUpload) {
        connect(_currentUpload.data(), &ZTNetworkPendingState::uploadProgress, this,
                &ZTPDataManager::handleUploadProgress);
        _currentFile = file;
    } else {
        qWarning().noquote() << QStringLiteral("Failed to start upload of file?!");
        // The chunk must not stay marked as being sent. _currentUpload is still null, so the
        // scheduled call can start another request.
        file->setChunkState(chunk, ChunkFailed);
        scheduleNextUpload();
    }
}

// Returns the first result in list order that the tier admits, or null if there is none.
ZTPDataManager::DataFilePointer ZTPDataManager::findNextUpload(int tier)
{
    for (const DataFilePointer &file : _allData) {
        int least = std::numeric_limits<int>::max();
        const QList<ChunkState> states = file->chunkStates();
        for (int i = 0; i < states.size(); ++i) {
            // Only chunks below ChunkDone count. With attempts 3 and 1 and both unfinished, least
            // is 1; with the second done it is 3. A result with all chunks done keeps the maximum
            // and fits no tier.
            if (states.at(i) < ChunkDone)
                least = qMin(least, file->attempts.value(i));
        }
        if (least > tier)
            continue;
        // The result whose reply last counted as a failure is passed over at each tier while other
        // results are pending; when it is alone it may be tried again.
        if (_allData.size() >= 2 && file == _lastFailedFile)
            continue;
        const QString scheme = file->request().url().scheme();
        if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
            return file;
        file->log(false, QStringLiteral("Unsupported scheme='%1'\tSkipping!").arg(scheme));
        qDebug().noquote() << QStringLiteral("Unsupported scheme: ") + scheme + QStringLiteral("! Skipping...");
    }
    return DataFilePointer();
}

// Where a request's handling ends, successful or not. The empty list is tested before the pause,
// so the run ends at once after the last result.
void ZTPDataManager::scheduleNextUpload()
{
    if (!_running)
        return;
    if (_allData.isEmpty()) {
        log(QStringLiteral("Stopping Uploads\tAll Uploads Completed!"));
        setRunning(false);
        return;
    }
    QTimer::singleShot(_pauseMs, Qt::CoarseTimer, this, &ZTPDataManager::startNextUpload);
}

void ZTPDataManager::handleUploadFinished(const DataFilePointer &file, int chunk, QNetworkReply *reply)
{
    qDebug().noquote() << QStringLiteral("handleUploadFinished(): chunk=%1 url=%2 fileName=%3")
                              .arg(chunk)
                              .arg(reply ? reply->url().toString(QUrl::RemoveQuery) : QString(),
                                   _currentFile ? _currentFile->pendingFileName() : QString());
    if (_currentUpload)
        disconnect(_currentUpload.data(), &ZTNetworkPendingState::uploadProgress, this,
                   &ZTPDataManager::handleUploadProgress);
    // Takes the host from the request as it was posted, since the reply's own address can differ
    // after a redirect; a null reply counts as another host.
    const bool serviceHost =
        reply && isServiceHost(reply->request().url().host(QUrl::FullyDecoded));
    if (_currentUpload) {
        QString message;
        // A finished request is not yet a delivered result: this call judges the reply and
        // supplies the message shown in the row on failure.
        if (_currentUpload->processDataUploadResult(serviceHost, true, file->fileName(), message)) {
            file->setChunkState(chunk, ChunkDone);
            if (file->allChunksUploaded()) {
                // Saved as uploaded first: should a file resist deletion, the next load deletes
                // it instead of sending it again.
                saveListed(file);
                removeDataFile(file);
            } else {
                saveListed(file);
                refreshRow(file);
            }
        } else {
            file->setChunkState(chunk, ChunkFailed);
            _lastFailedFile = file;
            file->lastAttemptMessage = message;
            refreshRow(file);
        }
        // Cleared before scheduling, because startNextUpload() returns at once while
        // _currentUpload is set.
        _currentFile.reset();
        _currentUpload.reset();
    }
    scheduleNextUpload();
}

void ZTPDataManager::handleUploadError(const DataFilePointer &file, int chunk, QNetworkReply *reply, const QString &text)
{
    qDebug().noquote() << QStringLiteral("handleUploadError(%1, %2, %3)").arg(chunk).arg(quintptr(reply), 0, 16).arg(text);
    file->setChunkState(chunk, ChunkFailed);
    file->lastAttemptMessage = text;
    file->log(true, QStringLiteral("Error=%1!").arg(text));
    // Saving keeps the attempt's time and message in the state file. _lastFailedFile is not set on
    // this path, so the same result can be next if its tier comes up.
    saveListed(file);
    refreshRow(file);
    _currentFile.reset();
    _currentUpload.reset();
    scheduleNextUpload();
}

bool ZTPDataManager::saveListed(const DataFilePointer &file)
{
    // A record deleted while its request was in flight stays deleted: saved again, it would
    // come back at the next start without its body.
    return _allData.contains(file) && file->save();
}

void ZTPDataManager::handleUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // Kept for the two byte roles of data(). No dataChanged is sent, so a view that shows progress
    // has to follow uploadProgress.
    _bytesSent = bytesSent;
    _bytesTotal = bytesTotal;
    emit uploadProgress(bytesSent, bytesTotal);
}

} // namespace zentrel
