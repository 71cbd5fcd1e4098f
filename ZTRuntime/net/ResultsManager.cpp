/*
 * Keeps the result files of a run and uploads them at its end. Each result is queued as a record
 * with a state file, and storePendingResult writes its body into the pending folder together with
 * the request that will send it. processResults then orders the queue and blocks in a local event
 * loop while scheduleNextUpload, startNextUpload and the two reply handlers call one another until
 * done is emitted. _uploadIndex marks the result whose parts are being handed out, and
 * _currentUploads holds the parts in flight. In desktop mode nothing is sent: bodies lie beside
 * the data file and are announced by notifications.
 */
#include "net/ResultsManager.h"

#include "data/DataFile.h"
#include "data/DataManager.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "data/RunInfo.h"
#include "script/Util.h"
#include "script/Script.h"
#include "model/ZTEngineTables.h"
#include "platform/DurableFile.h"
#include "net/ZTNetwork.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>
#include <QVector>

#include <algorithm>

namespace zentrel {

namespace {

// The object constructed last. The destructor clears it, so instance() can return null.
ResultsManager *s_resultsManager = nullptr;

// Path of the default upload address, joined with the run's home server in the constructor.
const char kUploadPath[] = "/zentrel6/uploaddata";

struct MimeRow {
    const char *extension;
    const char *type;
};

// Searched with an exact, case-sensitive comparison, and ahead of the system's MIME database.
// "dat" is found here, while "DAT" falls through to the database.
const MimeRow kMimeTypes[] = {
    {"ztdat", "text/zentrel"},        {"ztdatc", "application/zentrel"},
    {"dat", "text/zentrel"},          {"zen", "application/zentrel"},
    {"log", "text/zentrel"},          {"ztx", "text/zentrel-script4"},
    {"ztxc", "application/zentrel-script4"}, {"ztzip", "application/zentrel-zip4"},
};

// Compared in lower case, unlike the table above. Being listed only means that compression is
// tried; createUploadRequest drops a gzip form that is not smaller.
const char *const kCompressible[] = {"ztdat", "ztdatc", "dat", "zen", "log", "wav"};

// The context-prefixed line (storing and deleting) and the plain line (the upload replies).
void logLine(const QString &text)
{
    // Without a logger the line is dropped silently, so logging can be called at any stage.
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

void writeLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->writeLine(text);
}

// A query value as it must travel: "%" and "+" escaped first, since the query parser keeps a
// valid escape as it is and a service reads a bare "+" as a blank.
QString queryValue(QString value)
{
    // The percent sign has to go first: "5%+" becomes "5%25+" and then "5%25%2B". In the other
    // order the "%" of the new "%2B" would be escaped again, giving "%252B".
    value.replace(QLatin1Char('%'), QLatin1String("%25"));
    value.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return value;
}

// The folder the pending bodies go into; empty when it cannot be used (never a stand-in folder:
// the state files point into it, and the temporary folder is emptied at every start).
QString usablePendingFilesFolder(QString &wanted)
{
    QDir pending;
    // wanted is filled even when the folder turns out unusable, so that the caller can name the
    // path in its message.
    wanted = pendingDirectory(pending) ? pending.filePath(QStringLiteral("files")) : QString();
    QDir files;
    if (!pendingFilesDirectory(files))
        return QString();
    wanted = files.absolutePath();
    const QFileInfo info(wanted);
    // A folder that exists but cannot be written to counts as unusable, just like a missing one.
    return info.isDir() && info.isWritable() ? wanted : QString();
}

bool onServiceHost(const QUrl &url) { return isServiceHost(url.host(QUrl::FullyDecoded)); }

QByteArray md5Hex(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

} // namespace

// The pending folder is chosen once, here. The later checks test that it still exists but do not
// pick another, so a folder that was unusable at this point stays so for this object.
ResultsManager::ResultsManager()
{
    s_resultsManager = this;
    const RunInfoPointer run = RunInfo::current();
    // The default address is set only outside desktop mode and when the run's dataUrl is empty or
    // local (path type 0 or 1). With an http or https dataUrl, _baseUrl is left as it was, and
    // results have to bring their own address.
    if (!isDesktopMode() && run && Path::getPathType(run->dataUrl) < 2)
        _baseUrl = makeHttpsUrl(QLatin1String(kUploadPath), run->homeServer);
    _pendingDirectory = usablePendingFilesFolder(_wantedPendingDirectory);
    if (_pendingDirectory.isEmpty())
        qWarning().noquote() << QStringLiteral("The pending folder '%1' cannot be used: results cannot be stored")
                                    .arg(_wantedPendingDirectory);
    qDebug().noquote() << QStringLiteral("ResultsManager(") << this
                       << QStringLiteral(") baseUrl=") + _baseUrl.toString(QUrl::RemoveQuery)
                       << QStringLiteral(" pendingDirectory=") + _pendingDirectory;
}

ResultsManager::~ResultsManager()
{
    qDebug().noquote() << this << QStringLiteral(")::~ResultsManager() _results.size()=%1 _currentUploads.size()=%2")
                                      .arg(_results.size())
                                      .arg(_currentUploads.size());
    // The replies end later, through the event loop: their callbacks find this object gone.
    const QList<ZTNetworkPendingPointer> uploads = _currentUploads;
    // The list is emptied before the first abort() and the copy is walked, so nothing that abort()
    // sets off can change the list under the loop. The copy also keeps the uploads alive until the
    // loop is over.
    _currentUploads.clear();
    for (const ZTNetworkPendingPointer &upload : uploads) {
        if (upload)
            upload->abort();
    }
    // A newer object may have taken the pointer over in the meantime; its registration must
    // survive this destructor.
    if (s_resultsManager == this)
        s_resultsManager = nullptr;
}

ResultsManager *ResultsManager::instance() { return s_resultsManager; }

void ResultsManager::queue(const ZTDataFilePointer &result)
{
    // One record per result: a writer that hands the same record over again is not queued twice.
    if (!_dataResults.contains(result))
        _dataResults.append(result);
}

// Tests the folder again at each store, since it can disappear after the constructor accepted it.
// A failure goes both to postErrorText and to the log, with what naming the operation that was
// refused.
bool ResultsManager::pendingFolderAvailable(const QString &what)
{
    if (!_pendingDirectory.isEmpty() && QFileInfo(_pendingDirectory).isDir())
        return true;
    const QString text = QStringLiteral("%1\tThe pending folder '%2' cannot be used; nothing is stored.")
                             .arg(what, _wantedPendingDirectory);
    postErrorText(text);
    logLine(QStringLiteral("ResultsManager\t") + text);
    return false;
}

// storePendingResult writes desktop bodies here and processResults builds the announced paths from
// here, so both have to use this function. Without a script, a data element or a file path, the
// current directory is used.
QString ResultsManager::desktopResultFolder() const
{
    const Script *script = Script::current();
    DataManager *data = script ? script->dataElement() : nullptr;
    DataFile *file = data ? data->dataFile() : nullptr;
    if (file && !file->path().isEmpty())
        return QFileInfo(file->path()).absolutePath();
    return QDir::currentPath();
}

// Returns false with result untouched when no upload address can be built. Later failures differ:
// the record is queued before save(), so false can also mean that it is queued but its state file
// was not written.
bool ResultsManager::createTemporaryResult(ZTDataFilePointer &result, const QString &dataUrl,
                                           const QString &scriptFileName, const QString &folder,
                                           const QString &fileName, const QString &tempFileName,
                                           const QString &extension)
{
    QUrl url;
    if (!buildUploadUrl(QUrl(dataUrl, QUrl::TolerantMode), scriptFileName, folder, fileName, extension, url))
        return false;
    result = ZTDataFilePointer::create(fileName, tempFileName, scriptFileName, folder, extension,
                                       QDateTime::currentDateTime(), Path::toUrl(dataUrl),
                                       createBaseRequest(url, extension), RunInfo::current(), true);
    queue(result);
    return result->save();
}

// For callers that already hold the address and the request: nothing is built or checked here. As
// in createTemporaryResult, the record stays queued even when save() fails.
bool ResultsManager::createResult(ZTDataFilePointer &result, const QString &scriptFileName, const QString &folder,
                                  const QString &fileName, const QString &tempFileName, const QString &extension,
                                  const QUrl &baseUrl, const QNetworkRequest &request)
{
    result = ZTDataFilePointer::create(fileName, tempFileName, scriptFileName, folder, extension,
                                       QDateTime::currentDateTime(), baseUrl, request, RunInfo::current(), true);
    queue(result);
    return result->save();
}

// body is passed by value because createUploadRequest may replace it with its gzip form; the
// caller's bytes stay as they are. A null result or an empty body is refused before anything is
// written.
bool ResultsManager::storePendingResult(const ZTDataFilePointer &result, QByteArray body)
{
    if (!result || body.isEmpty())
        return false;
    const bool desktop = isDesktopMode();
    if (!desktop) {
        if (!pendingFolderAvailable(QStringLiteral("storeData")))
            return false;
        // An address carried by the result wins; the default one is used only if that address is
        // invalid or empty.
        const QUrl base = result->baseUrl().isValid() && !result->baseUrl().isEmpty() ? result->baseUrl() : _baseUrl;
        QUrl url;
        if (!buildUploadUrl(base, result->scriptFileName(), result->folder(), result->fileName(), result->extension(),
                            url))
            return false;
        bool compressed = false;
        // This may turn body into its gzip form, so it has to run before the file is written: the
        // lengths and checksums in the request must describe the bytes on disk.
        result->setRequest(createUploadRequest(url, result->extension(), body, compressed));
        result->setCompressed(compressed);
    }

    // A desktop run uploads nothing: its bodies belong beside its data file.
    const QString target = QDir(desktop ? desktopResultFolder() : _pendingDirectory).filePath(result->pendingFileName());
    QString error;
    bool opened = false;
    // The body first and durably, so that a state file never names a body that is not complete.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !replaceFileDurably(target, body, true, error, &opened)) {
        // If mkpath fails, replaceFileDurably is not called and error is still empty, so the
        // reason is supplied here. opened is then false too, which selects the "Failed to open"
        // text.
        if (error.isEmpty())
            error = QStringLiteral("The folder '%1' cannot be made").arg(QFileInfo(target).absolutePath());
        const QString text = (opened ? QStringLiteral("storeData\tFailed HTTP Scheduling Upload of '%1'. Failed to write to file '%2'! Error: %3")
                                     : QStringLiteral("storeData\tFailed HTTP Scheduling Upload of '%1'. Failed to open file '%2' for write! Error: %3"))
                                 .arg(result->fileName(), target, error);
        postErrorText(text);
        logLine(text);
        return false;
    }
    // No state file is written for a desktop run, since there is no upload to resume.
    if (desktop)
        return true;
    // The state file comes last and carries the request set above. If it cannot be written the
    // call fails, although the body is already in place.
    if (!result->save()) {
        const QString text = QStringLiteral("storeData\tFailed HTTP Scheduling Upload of '%1': Error: %2")
                                 .arg(result->fileName(), result->lastError());
        reportSourceError(text, __LINE__, __FILE__);
        logLine(text);
        return false;
    }
    logLine(QStringLiteral("ResultsManager\tstoreData\tWrite HTTP Scheduling Upload of %1").arg(result->tempFileName()));
    return true;
}

// The record leaves all three lists even when its state file could not be removed; the return
// value reports only the file. The body is not deleted here.
bool ResultsManager::discardResult(const ZTDataFilePointer &result)
{
    if (!result)
        return false;
    const bool removed = result->removeStateFile();
    if (!removed)
        logLine(QStringLiteral("ResultsManager\tDelete State Failed!\tFile=%1\tError=%2")
                    .arg(result->fileName(), result->lastError()));
    _dataResults.removeAll(result);
    _mediaResults.removeAll(result);
    _results.removeAll(result);
    return removed;
}

// Called when the last part has been accepted. The record stays in _results, because removing it
// would shift the entries that _uploadIndex counts.
bool ResultsManager::deleteResultFiles(const ZTDataFilePointer &result)
{
    if (!result)
        return false;
    const bool removed = result->removeUploaded();
    if (!removed)
        logLine(QStringLiteral("ResultsManager\tDelete Data File Failed!\tFile=%1\tError=%2")
                    .arg(result->fileName(), result->lastError()));
    // A compressed body leaves its plain form beside it.
    if (result->isCompressed() && !result->removeDataFile()) {
        logLine(QStringLiteral("ResultsManager\tDelete Data Temp File Failed!\tFile=%1\tError=%2")
                    .arg(result->fileName(), result->lastError()));
        return false;
    }
    return removed;
}

// ---- the upload pass ----

bool ResultsManager::processResults(bool dataOnly)
{
    // Blocks until the pass is over, but events are still processed meanwhile, so other code can
    // run and call in here. With dataOnly, captured media stay queued for a later pass outside
    // desktop mode.
    qDebug().noquote() << QStringLiteral("ResultsManager(") << this
                       << QStringLiteral(")::processResults(dataOnly=%1) dataResults=%2 mediaResults=%3")
                              .arg(dataOnly ? 1 : 0)
                              .arg(_dataResults.size())
                              .arg(_mediaResults.size());
    bool result = true;
    if (!isDesktopMode()) {
        const RunInfoPointer run = RunInfo::current();
        ZTNetwork *network = ZTNetwork::instance();
        // A missing run does not prevent uploading; only a run marked offline does. If any
        // condition fails the pass is skipped and this method leaves the stored bodies and state
        // files on disk.
        const bool canUpload = (!run || !run->offline) && network && network->networkReachable()
                            && !_pendingDirectory.isEmpty() && QFileInfo(_pendingDirectory).isDir();
        if (canUpload) {
            // Done for media even with dataOnly set, so that their state files describe the bodies
            // already before the pass that sends them.
            for (const ZTDataFilePointer &entry : qAsConst(_mediaResults))
                completeCapturedBody(entry);
            // Data results go ahead of all media whatever their sizes; the sorting applies within
            // each group. A large recording therefore cannot delay a small data file.
            _results = sortedBySize(_dataResults);
            if (!dataOnly)
                _results += sortedBySize(_mediaResults);
            // Stands before the first entry; startNextUpload moves it to 0.
            _uploadIndex = -1;
            if (!_results.isEmpty()) {
                QEventLoop loop;
                // Queued: a done emitted before the loop runs still ends it.
                connect(this, &ResultsManager::done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
                scheduleNextUpload();
                // Returns when done has been emitted, so each path that ends the pass has to emit
                // it or this call would not come back.
                loop.exec();
            }
        }
    } else {
        // Nothing is sent: each result is reported once where its body lies, media included.
        const QDir folder(desktopResultFolder());
        // The data and media lists are joined without regard to dataOnly. Media are therefore
        // cleared right after the loop, or the next call would announce them again.
        for (const ZTDataFilePointer &entry : _dataResults + _mediaResults) {
            postNotification(Notification::create(NotificationType::Data, ErrNone,
                                                  QFileInfo(folder.filePath(entry->pendingFileName())).absoluteFilePath()));
            entry->removeStateFile();
        }
        _mediaResults.clear();
    }
    // The lists are emptied whether or not anything was sent. Callbacks still under way hold their
    // own pointer to the record and do not depend on them.
    _results.clear();
    _dataResults.clear();
    if (!dataOnly)
        _mediaResults.clear();
    return result;
}

// A capture wrote its body itself: it becomes the owner's alone, like every body, and a body
// that never went through storePendingResult gets the headers that describe it as sent.
void ResultsManager::completeCapturedBody(const ZTDataFilePointer &result)
{
    const QString path = QDir(_pendingDirectory).filePath(result->pendingFileName());
    QFile body(path);
    // A capture that produced no file has nothing to describe; its record is left unchanged.
    if (!QFileInfo(path).isFile())
        return;
    // Set before the header test, so bodies that already have their headers get these permissions
    // as well.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The checksum header marks a body that is already described, by createUploadRequest or by an
    // earlier pass. It spares hashing a large recording twice.
    if (result->request().hasRawHeader("X-ZT-MD5") || !body.open(QIODevice::ReadOnly))
        return;
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Reads the file in pieces through the device, so a long recording is not loaded into memory.
    // On a read error no headers are set.
    if (!md5.addData(&body))
        return;
    QNetworkRequest request = result->request();
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("X-ZT-ContentLength", QByteArray::number(body.size()));
    request.setRawHeader("X-ZT-MD5", md5.result().toHex());
    result->setRequest(request);
    // Written back so that the headers are in the state file and not only in memory.
    result->save();
}

// Smallest body first, so that many small results get through before a large one occupies the
// connection. A missing body counts as size 0 and sorts to the front.
QList<ZTDataFilePointer> ResultsManager::sortedBySize(const QList<ZTDataFilePointer> &results)
{
    struct Entry {
        ZTDataFilePointer result;
        qint64 size;
        int index;
    };
    QVector<Entry> entries;
    for (int i = 0; i < results.size(); ++i) {
        const ZTDataFilePointer &result = results.at(i);
        // The part size has to be settled before the pass starts, because the parts handed out
        // later are computed from it. When the call returns true the record is saved again.
        if (result->setMaxChunkSize(ZTNetwork::maxUploadChunkSize()))
            result->save();
        const QFileInfo body(QDir(_pendingDirectory).filePath(result->pendingFileName()));
        entries.append({result, body.isFile() ? body.size() : 0, i});
    }
    // std::sort does not keep the order of equal elements, so the index settles ties, the later
    // entry first. Sizes 300, 100, 100 at indexes 0, 1, 2 come out as indexes 2, 1, 0.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.size != b.size ? a.size < b.size : a.index > b.index;
    });
    QList<ZTDataFilePointer> ordered;
    for (const Entry &entry : qAsConst(entries))
        ordered.append(entry.result);
    return ordered;
}

// Decides whether the pass is over, has to wait or can start another part. It runs after each
// started part while there is room, and after each finished or failed one, so the chain keeps
// going until done.
void ResultsManager::scheduleNextUpload()
{
    if (_results.isEmpty() && _currentUploads.isEmpty()) {
        qDebug() << "ResultsManager::scheduleNextUpload(): DONE! No results to upload, so done by default!";
        emit done();
        return;
    }
    // On the last result with no part left to hand out, the pass ends only if nothing is in
    // flight. Otherwise it returns quietly, and the handler of the last outstanding reply comes
    // back here to emit done.
    if (!_results.isEmpty() && _uploadIndex == _results.size() - 1) {
        if (!_results.last()->hasUnsentChunks()) {
            if (_currentUploads.isEmpty()) {
                qDebug() << "ResultsManager::scheduleNextUpload(): DONE?!?! No more results to upload! Last _uploadIndex="
                         << _uploadIndex;
                emit done();
            }
            return;
        }
        qDebug() << "ResultsManager::scheduleNextUpload(): Almost done. Last result has unsent chunks to upload! Last _uploadIndex="
                 << _uploadIndex;
    }
    if (_currentUploads.size() < maxParallelUploads()) {
        // Queued rather than called directly, so that starts do not nest inside reply handlers.
        // The call goes by name, so the method has to remain known to the meta-object system under
        // exactly this name.
        QMetaObject::invokeMethod(this, "startNextUpload", Qt::QueuedConnection);
    } else {
        qDebug() << "ResultsManager::scheduleNextUpload() called while the maximum number of uploads are in process! currentUploads="
                 << _currentUploads.size();
    }
}

// Hands out one part. Conditions are tested again because the call was queued: the network may
// have gone, or other starts may have filled the slots since it was scheduled.
void ResultsManager::startNextUpload()
{
    ZTNetwork *network = ZTNetwork::instance();
    if (!network || !network->networkReachable()) {
        qDebug() << "startNextUpload() network unreachable: the pass ends, currentUploads=" << _currentUploads.size();
        emit done();
        return;
    }
    if (_currentUploads.size() >= maxParallelUploads()) {
        qDebug() << "ResultsManager::startNextUpload() called while the maximum number of uploads are in process! currentUploads="
                 << _currentUploads.size();
        return;
    }
    // Every result without an unsent part is passed over, so no part outside a result's list
    // is ever picked.
    if (_uploadIndex < 0 || _uploadIndex >= _results.size())
        ++_uploadIndex;
    // The index stays on a result while it has unsent parts, so a result's parts are handed out
    // before the next result begins. With two unsent parts at index 0, two calls take them and the
    // third moves to index 1.
    while (_uploadIndex >= 0 && _uploadIndex < _results.size() && !_results.at(_uploadIndex)->hasUnsentChunks())
        ++_uploadIndex;
    if (_uploadIndex < 0 || _uploadIndex >= _results.size()) {
        qDebug() << "startNextUpload() DONE!?! _uploadIndex=" << _uploadIndex << " currentUploads=" << _currentUploads.size();
        // With parts still in flight the end is left to their handlers, which call
        // scheduleNextUpload.
        if (_currentUploads.isEmpty())
            emit done();
        return;
    }
    // A copy of the pointer: the callbacks below capture it, so the record outlives a clearing of
    // _results.
    const ZTDataFilePointer result = _results.at(_uploadIndex);
    const int part = result->nextUnsentChunk();
    // Marked before the network call, so that a start scheduled in between cannot pick the same
    // part again.
    result->setChunkState(part, ChunkSending);
    const QString body = QDir(_pendingDirectory).filePath(result->pendingFileName());
    qDebug().noquote() << QStringLiteral("startNextUpload() _uploadIndex=%1 part=%2 of %3 file=%4")
                              .arg(_uploadIndex)
                              .arg(part)
                              .arg(result->chunkStates().size())
                              .arg(result->pendingFileName());

    // A reply can end after this object is gone; the guarded pointer turns null then and the
    // callbacks do nothing.
    const QPointer<ResultsManager> self(this);
    auto onFinished = [self, result, part](QNetworkReply *reply) {
        if (self)
            self->handleUploadFinished(result, part, reply);
    };
    auto onError = [self, result, part](QNetworkReply *reply, const QString &message) {
        if (!self)
            return;
        // An error raised while the start call is still running arrives before the upload is in
        // _currentUploads. It is only kept here and handled once, after the call has returned.
        if (self->_starting)
            self->_startError = message;
        else
            self->handleUploadError(result, part, reply, message);
    };
    _startError.clear();
    _starting = true;
    ZTNetworkPendingPointer upload;
    if (result->chunkStates().size() > 1) {
        // Every other header describes the whole body; the part's length is its own.
        QNetworkRequest request = result->createPartRequest(part);
        const qint64 size = QFileInfo(body).size();
        // The last part is usually shorter. For a body of 2500 bytes, parts of at most 1000 and
        // offsets 0, 1000 and 2000, the lengths are 1000, 1000 and 500. A body that is missing
        // gives 0 instead of a negative length.
        request.setHeader(QNetworkRequest::ContentLengthHeader,
                          qBound<qint64>(0, size - result->partOffset(part), result->maxChunkSize()));
        upload = network->postFileChunkAsync(request, body, result->partOffset(part), result->maxChunkSize(),
                                             onFinished, onError);
    } else {
        upload = network->postFileAsync(result->request(), body, onFinished, onError);
    }
    _starting = false;
    // A start counts as failed if there is no upload or if an error was kept, even when an object
    // was returned. It is not added to _currentUploads, so it takes up no slot.
    if (!upload || !_startError.isEmpty()) {
        if (!upload)
            qWarning() << "Failed to start upload of file?!";
        // The client's reason reaches the log as for an upload that is not in flight.
        handleUploadError(result, part, nullptr, _startError);
        return;
    }
    // Added only after a clean start; from here on uploadForReply can match its reply. Scheduling
    // again at once fills the remaining slots one after another.
    _currentUploads.append(upload);
    if (_currentUploads.size() < maxParallelUploads())
        scheduleNextUpload();
}

// A null reply matches nothing, which is how a failed start ends up in the "Unexpected" branch of
// handleUploadError.
ZTNetworkPendingPointer ResultsManager::uploadForReply(QNetworkReply *reply) const
{
    for (const ZTNetworkPendingPointer &upload : _currentUploads) {
        if (upload && reply && upload->reply() == reply)
            return upload;
    }
    return ZTNetworkPendingPointer();
}

void ResultsManager::removeUpload(QNetworkReply *reply)
{
    for (int i = 0; i < _currentUploads.size(); ++i) {
        if (_currentUploads.at(i) && _currentUploads.at(i)->reply() == reply) {
            // Returns straight after the removal, since the positions behind it have shifted.
            _currentUploads.removeAt(i);
            return;
        }
    }
}

// A finished transfer is not yet an accepted one: processDataUploadResult judges the service's
// answer, and the part is marked done or failed by that. A reply that is not in _currentUploads
// leaves the part's state alone.
void ResultsManager::handleUploadFinished(ZTDataFilePointer dataFile, int chunk, QNetworkReply *reply)
{
    qDebug().noquote() << QStringLiteral("handleUploadFinished(%1, %2) currentUploads=%3")
                              .arg(dataFile->pendingFileName())
                              .arg(chunk)
                              .arg(_currentUploads.size());
    const ZTNetworkPendingPointer upload = uploadForReply(reply);
    if (upload) {
        const bool serviceHost = reply && isServiceHost(reply->request().url().host(QUrl::FullyDecoded));
        QString message;
        if (upload->processDataUploadResult(serviceHost, true, dataFile->fileName(), message)) {
            dataFile->setChunkState(chunk, ChunkDone);
            // The files go only when every part is done; until then the body is still needed for
            // the other parts.
            if (dataFile->allChunksUploaded())
                deleteResultFiles(dataFile);
        } else {
            dataFile->setChunkState(chunk, ChunkFailed);
        }
        removeUpload(reply);
    } else {
        writeLine(QStringLiteral("ResultsManager\tUnexpected Success?!\tFileName=%1\tLocalFileName=%2")
                      .arg(dataFile->fileName(), dataFile->pendingFileName()));
    }
    qDebug() << "handleUploadFinished() -- END -- _currentUploads=" << _currentUploads.size();
    // After removeUpload, so that the slot just freed is counted as available.
    scheduleNextUpload();
}

// Takes failures in flight as well as failed starts, which pass a null reply. Both mark the part
// failed and differ only in the log line and in whether there is an upload to remove.
void ResultsManager::handleUploadError(ZTDataFilePointer dataFile, int chunk, QNetworkReply *reply, QString message)
{
    qDebug().noquote() << QStringLiteral("handleUploadError(%1, %2) currentUploads=%3")
                              .arg(dataFile->pendingFileName())
                              .arg(chunk)
                              .arg(_currentUploads.size());
    dataFile->setChunkState(chunk, ChunkFailed);
    if (uploadForReply(reply)) {
        writeLine(QStringLiteral("ResultsManager\tError=%1!\tFileName=%2\tLocalFileName=%3")
                      .arg(message, dataFile->fileName(), dataFile->pendingFileName()));
        removeUpload(reply);
    } else {
        writeLine(QStringLiteral("ResultsManager\tUnexpected\tError=%1!\tFileName=%2\tLocalFileName=%3")
                      .arg(message, dataFile->fileName(), dataFile->pendingFileName()));
        qWarning() << "Handling reply for upload that is not the current one! Either couldn't open file or network "
                      "manager had unexpected issue?!?!";
    }
    qDebug() << "handleUploadError() -- END -- _currentUploads=" << _currentUploads.size();
    // One failed part does not end the pass; the next one is scheduled as after a success.
    scheduleNextUpload();
}

// Fails, with url unchanged, if there is no file name, no run or no experiment id. Items already
// in the query of base are kept and the new ones follow them.
bool ResultsManager::buildUploadUrl(const QUrl &base, const QString &scriptFileName, const QString &folder,
                                    const QString &fileName, const QString &extension, QUrl &url) const
{
    const RunInfoPointer run = RunInfo::current();
    if (fileName.isEmpty() || !run || run->experimentId.isEmpty())
        return false;
    url = base;
    QUrlQuery query(base.query());
    auto add = [&query](const char *name, const QString &value) {
        query.addQueryItem(QLatin1String(name), queryValue(value));
    };
    add("folder", folder);
    add("scriptfilename", scriptFileName);
    // The extension is joined here, so fileName has to come without it: "a" and "dat" give
    // "a.dat".
    add("datafilename", fileName + QLatin1Char('.') + extension);
    add("accountid", QString::number(run->accountId));
    add("experimentid", run->experimentId);
    add("ztversion", applicationVersion());
    add("groupid", run->groupId);
    add("subjectid", run->subjectId);
    add("sessionid", run->sessionId);
    add("timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // The key covers the query as the service reads it back; it travels with its "=" and "/"
    // as they are, so it is appended to the encoded query, not added as an item.
    const QString covered = query.toString(QUrl::PrettyDecoded);
    const QString key = encryptAesToUrlText(covered, dataServicePassPhrase());
    // The query is already fully encoded at this point, so it is set in strict mode rather than
    // having the parser correct it.
    url.setQuery(query.toString(QUrl::FullyEncoded) + QStringLiteral("&key=") + key, QUrl::StrictMode);
    return true;
}

// The service host gets one general content type, with the real one in X-ZT-Content-Type; other
// hosts get the real type in the standard header.
QNetworkRequest ResultsManager::createBaseRequest(const QUrl &url, const QString &extension) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    const QString mime = mimeTypeForExtension(extension);
    if (onServiceHost(url)) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zentrel"));
        request.setRawHeader("X-ZT-Content-Type", mime.toUtf8());
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, mime);
    }
    return request;
}

// body goes in plain and may come back as gzip; compressed tells which. The caller has to store
// exactly the returned bytes, because the length and checksum headers belong to them.
QNetworkRequest ResultsManager::createUploadRequest(const QUrl &url, const QString &extension, QByteArray &body,
                                                    bool &compressed) const
{
    QNetworkRequest request = createBaseRequest(url, extension);
    compressed = false;
    if (isCompressible(extension)) {
        const QByteArray gz = gzCompress(body, -1);
        // Small or dense data can grow under gzip: 100 bytes that become 112 are sent plain and
        // get no encoding headers.
        if (!gz.isEmpty() && gz.size() < body.size()) {
            // The plain length and checksum have to be taken before body is overwritten below.
            request.setRawHeader("X-ZT-UncompressedContentLength", QByteArray::number(body.size()));
            request.setRawHeader("X-ZT-Uncompressed-MD5", md5Hex(body));
            // For the service host the standard header says identity and the gzip encoding is
            // named in the X-ZT header; other hosts get the standard header alone.
            if (onServiceHost(url)) {
                request.setRawHeader("Content-Encoding", "identity");
                request.setRawHeader("X-ZT-Content-Encoding", "gzip");
            } else {
                request.setRawHeader("Content-Encoding", "gzip");
            }
            body = gz;
            compressed = true;
        }
    }
    // Set after the possible swap, so that these three describe the bytes that travel, compressed
    // or not.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("X-ZT-ContentLength", QByteArray::number(body.size()));
    request.setRawHeader("X-ZT-MD5", md5Hex(body));
    return request;
}

QString ResultsManager::mimeTypeForExtension(const QString &extension)
{
    for (const MimeRow &row : kMimeTypes) {
        if (extension == QLatin1String(row.extension))
            return QLatin1String(row.type);
    }
    // The name is made up: with MatchExtension only its ending counts and no file is opened. An
    // unknown ending gives the database's default type, application/octet-stream.
    return QMimeDatabase().mimeTypeForFile(QStringLiteral("junk.") + extension, QMimeDatabase::MatchExtension).name();
}

bool ResultsManager::isCompressible(const QString &extension)
{
    // Desktop bodies are kept as plain files for the user's folder, so nothing is compressed
    // there.
    if (isDesktopMode())
        return false;
    const QString lower = extension.toLower();
    for (const char *entry : kCompressible) {
        if (lower == QLatin1String(entry))
            return true;
    }
    return false;
}

} // namespace zentrel
