/*
 * Builds the record, address and HTTP request for a run's results and stores their bodies in a
 * pending folder. The create methods queue a record and save its state; storePendingResult later
 * derives the upload URL, compresses the body where that helps, then writes body and state.
 * Addresses take their ids from RunInfo::current(), so the run information must be set first.
 * discardResult takes a record off the queues, while deleteResultFiles removes files and leaves
 * the queues alone.
 */
#include "ResultsManager.h"

#include "Encryption.h"
#include "Environment.h"
#include "Logger.h"
#include "Notification.h"
#include "Path.h"
#include "RunInfo.h"
#include "Util.h"
#include "ZTEngineTables.h"
#include "platform/DurableFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrlQuery>

namespace zentrel {

namespace {

ResultsManager *s_resultsManager = nullptr;

const char kUploadPath[] = "/zentrel6/uploaddata";

// The extension has no dot and is written in lower case; mimeTypeForExtension compares it exactly
// as given.
struct MimeRow {
    const char *extension;
    const char *type;
};

const MimeRow kMimeTypes[] = {
    {"ztdat", "text/zentrel"},        {"ztdatc", "application/zentrel"},
    {"dat", "text/zentrel"},          {"zen", "application/zentrel"},
    {"log", "text/zentrel"},          {"ztx", "text/zentrel-script4"},
    {"ztxc", "application/zentrel-script4"}, {"ztzip", "application/zentrel-zip4"},
};

// Entries must be lower case, because isCompressible lowers only the caller's text before
// comparing.
const char *const kCompressible[] = {"ztdat", "ztdatc", "dat", "zen", "log", "wav"};

// Without a logger the text is dropped silently, so callers need no check of their own.
void logLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

// The answer decides whether a request carries its real content type and encoding in X-ZT headers
// or in the standard ones.
bool onServiceHost(const QUrl &url) { return isServiceHost(url.host(QUrl::FullyDecoded)); }

QByteArray md5Hex(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

} // namespace

ResultsManager::ResultsManager()
{
    s_resultsManager = this;
    const RunInfoPointer run = RunInfo::current();
    // When this is skipped _baseUrl stays empty, and storePendingResult can then only use the base
    // URL held by the record itself.
    if (!isDesktopMode() && run && Path::getPathType(run->dataUrl) < 2)
        _baseUrl = makeHttpsUrl(QLatin1String(kUploadPath), run->homeServer);
    QDir files;
    // Falls back to a temporary directory when no pending folder can be had, so that the path is
    // set either way.
    _pendingDirectory = pendingFilesDirectory(files) ? files.absolutePath() : tempDirectoryOrSystemTemp().absolutePath();
}

ResultsManager::~ResultsManager()
{
    // Cleared only if it still points here: the constructor lets a newer manager take over the
    // pointer, and an older one going away must not unregister it.
    if (s_resultsManager == this)
        s_resultsManager = nullptr;
}

ResultsManager *ResultsManager::instance() { return s_resultsManager; }

// The comparison is by pointer, so two separate records for the same file name are both queued.
void ResultsManager::queue(const ZTDataFilePointer &result)
{
    // One record per result: a writer that hands the same record over again is not queued twice.
    if (!_dataResults.contains(result))
        _dataResults.append(result);
}

// Builds the address before the record, so a missing file name or experiment id returns false with
// result unchanged and nothing queued. After that point result is set and queued even if save()
// fails, and a false return alone does not tell the two cases apart.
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

// Unlike createTemporaryResult, the caller supplies the base URL and finished request, so no
// address is built and the run's ids are not checked here. The record is queued before save(), and
// stays queued if saving fails.
bool ResultsManager::createResult(ZTDataFilePointer &result, const QString &scriptFileName, const QString &folder,
                                  const QString &fileName, const QString &tempFileName, const QString &extension,
                                  const QUrl &baseUrl, const QNetworkRequest &request)
{
    result = ZTDataFilePointer::create(fileName, tempFileName, scriptFileName, folder, extension,
                                       QDateTime::currentDateTime(), baseUrl, request, RunInfo::current(), true);
    queue(result);
    return result->save();
}

// An empty body is refused. The body is taken by value because createUploadRequest may replace it
// with its compressed form, which must not reach the caller's copy.
bool ResultsManager::storePendingResult(const ZTDataFilePointer &result, QByteArray body)
{
    if (!result || body.isEmpty())
        return false;
    // The record's own base URL wins; the manager's default is used only when that one is empty or
    // invalid.
    const QUrl base = result->baseUrl().isValid() && !result->baseUrl().isEmpty() ? result->baseUrl() : _baseUrl;
    QUrl url;
    if (!buildUploadUrl(base, result->scriptFileName(), result->folder(), result->fileName(), result->extension(), url))
        return false;
    bool compressed = false;
    // This must come before the write below: it settles the final bytes, and the length and MD5
    // headers describe exactly those bytes.
    result->setRequest(createUploadRequest(url, result->extension(), body, compressed));
    result->setCompressed(compressed);

    // First form: in desktop mode the body belongs beside the data element's data file.
    const QString target = QDir(_pendingDirectory).filePath(result->pendingFileName());
    QString error;
    // The body first and durably, so that a state file never names a body that is not complete.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())
        || !replaceFileDurably(target, body, true, error)) {
        // The three-argument arg() fills all places in one pass, so a path that happens to contain
        // "%3" is not expanded again.
        postErrorText(QStringLiteral("storeData\tFailed HTTP Scheduling Upload of '%1'. Failed to write to file '%2'! Error: %3")
                          .arg(result->fileName(), target, error));
        logLine(QStringLiteral("storeData\tFailed HTTP Scheduling Upload of '%1'. Failed to write to file '%2'! Error: %3")
                    .arg(result->fileName(), target, error));
        return false;
    }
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

// The record leaves all three lists even when its state file could not be deleted; the return
// value reports only the deletion.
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

// Both deletions are tried even if the first fails, and true means that each one attempted
// succeeded. A record without the compressed flag skips the second.
bool ResultsManager::deleteResultFiles(const ZTDataFilePointer &result)
{
    if (!result)
        return false;
    const bool removed = result->remove();
    if (!removed)
        logLine(QStringLiteral("ResultsManager\tDelete Data File Failed!\tFile=%1\tError=%2")
                    .arg(result->fileName(), result->lastError()));
    if (result->isCompressed() && !result->removeDataFile()) {
        logLine(QStringLiteral("ResultsManager\tDelete Data Temp File Failed!\tFile=%1\tError=%2")
                    .arg(result->fileName(), result->lastError()));
        return false;
    }
    return removed;
}

// Needs a file name and a current run with an experiment id; otherwise it returns false and leaves
// url untouched. Query items already on base are kept and come first. File name "a" with extension
// "ztdat" gives datafilename "a.ztdat".
bool ResultsManager::buildUploadUrl(const QUrl &base, const QString &scriptFileName, const QString &folder,
                                    const QString &fileName, const QString &extension, QUrl &url) const
{
    const RunInfoPointer run = RunInfo::current();
    if (fileName.isEmpty() || !run || run->experimentId.isEmpty())
        return false;
    url = base;
    QUrlQuery query(base.query());
    auto add = [&query](const char *name, const QString &value) {
        query.addQueryItem(QLatin1String(name), value);
    };
    add("folder", folder);
    add("scriptfilename", scriptFileName);
    add("datafilename", fileName + QLatin1Char('.') + extension);
    add("accountid", QString::number(run->accountId));
    add("experimentid", run->experimentId);
    add("ztversion", applicationVersion());
    add("groupid", run->groupId);
    add("subjectid", run->subjectId);
    add("sessionid", run->sessionId);
    add("timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // The key is the encrypted text of all items added so far, so it must be added last; an item
    // added after this line would not be covered by it. The timestamp is among them, so the key
    // changes with the time of the call.
    const QString covered = query.toString(QUrl::PrettyDecoded);
    query.addQueryItem(QStringLiteral("key"), encryptAesToUrlText(covered, dataServicePassPhrase()));
    url.setQuery(query);
    return true;
}

// A service host gets a fixed content type, with the real one moved to X-ZT-Content-Type; other
// hosts see the real type directly.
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

// Changes body in place when compression pays, so the caller must send or store body as it is
// after the call, not the bytes it passed in.
QNetworkRequest ResultsManager::createUploadRequest(const QUrl &url, const QString &extension, QByteArray &body,
                                                    bool &compressed) const
{
    QNetworkRequest request = createBaseRequest(url, extension);
    compressed = false;
    if (isCompressible(extension)) {
        const QByteArray gz = gzCompress(body, -1);
        // An empty result or one that saves nothing is ignored. A 1000-byte body that packs to 300
        // is replaced; one that packs to 1000 or more stays plain and compressed stays false.
        if (!gz.isEmpty() && gz.size() < body.size()) {
            // Length and MD5 of the plain bytes have to be taken before body is overwritten below.
            request.setRawHeader("X-ZT-UncompressedContentLength", QByteArray::number(body.size()));
            request.setRawHeader("X-ZT-Uncompressed-MD5", md5Hex(body));
            if (onServiceHost(url)) {
                // Service hosts get "identity" here and the true encoding in the X-ZT header, in
                // line with how createBaseRequest treats the content type.
                request.setRawHeader("Content-Encoding", "identity");
                request.setRawHeader("X-ZT-Content-Encoding", "gzip");
            } else {
                request.setRawHeader("Content-Encoding", "gzip");
            }
            body = gz;
            compressed = true;
        }
    }
    // Describes the bytes actually sent: in the example above this is 300, while the uncompressed
    // length header says 1000.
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
    // Extensions outside the table go to Qt's database. MatchExtension looks at the name only, so
    // the "junk." file need not exist; an unknown extension gives "application/octet-stream".
    return QMimeDatabase().mimeTypeForFile(QStringLiteral("junk.") + extension, QMimeDatabase::MatchExtension).name();
}

// Desktop mode turns compression off for every extension, so createUploadRequest then leaves the
// body as it is.
bool ResultsManager::isCompressible(const QString &extension)
{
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
