/*
 * Keeps the record of one data file waiting for upload: its names, request, run information and
 * the state of each part. The record is saved as JSON in the pending folder, while the body lies
 * in a separate files folder, with ".gz" added to its name when compressed. Loading restores the
 * record and marks unfinished parts as unsent, so an interrupted upload can go on. Part requests
 * are built from the stored request and the size of the body on disk. The two ways of deleting
 * differ in whether the record or the body goes first.
 */
#include "data/ZTDataFile.h"

#include "app/Environment.h"
#include "script/Util.h"
#include "platform/DurableFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace zentrel {

namespace {

const char kIsoLocal[] = "yyyy-MM-ddTHH:mm:ss";

// One hook for the whole process, empty unless a test sets it.
std::function<bool(const QString &)> &bodyRemovalFailure()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}

bool removeBody(const QString &path, QString &error)
{
    // The hook answers true to play a failed deletion, and the file is then left untouched.
    if (bodyRemovalFailure() && bodyRemovalFailure()(path)) {
        error = QStringLiteral("Permission denied");
        return false;
    }
    return forceRemoveFile(path, error);
}

QJsonValue knownHeader(const QNetworkRequest &request, QNetworkRequest::KnownHeaders header, bool number)
{
    const QVariant value = request.header(header);
    // An unset header is stored as null, which requestFromJson passes over, so it stays unset
    // after a reload.
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    return number ? QJsonValue(value.toLongLong()) : QJsonValue(value.toString());
}

QJsonObject requestToJson(const QNetworkRequest &request)
{
    QJsonObject json;
    json.insert(QStringLiteral("url"), QString::fromUtf8(request.url().toEncoded()));
    json.insert(QStringLiteral("content_type"), knownHeader(request, QNetworkRequest::ContentTypeHeader, false));
    json.insert(QStringLiteral("content_length"),
                knownHeader(request, QNetworkRequest::ContentLengthHeader, true));
    json.insert(QStringLiteral("user_agent"), knownHeader(request, QNetworkRequest::UserAgentHeader, false));
    QJsonArray raw;
    // Stored as pairs of name and value in list order, which is the shape requestFromJson insists
    // on.
    for (const QByteArray &name : request.rawHeaderList())
        raw.append(QJsonArray{utf8TextToNul(name), utf8TextToNul(request.rawHeader(name))});
    json.insert(QStringLiteral("raw_headers"), raw);
    return json;
}

// Changes only what the JSON carries. The raw headers are applied last, so they win over a known
// header of the same name.
void requestFromJson(const QJsonObject &json, QNetworkRequest &request)
{
    const QJsonValue url = json.value(QLatin1String("url"));
    if (url.isString())
        request.setUrl(QUrl::fromEncoded(url.toString().toUtf8(), QUrl::TolerantMode));
    const QJsonValue type = json.value(QLatin1String("content_type"));
    if (type.isString())
        request.setHeader(QNetworkRequest::ContentTypeHeader, type.toString());
    const QJsonValue length = json.value(QLatin1String("content_length"));
    if (!length.isUndefined() && !length.isNull())
        request.setHeader(QNetworkRequest::ContentLengthHeader, length.toVariant());
    const QJsonValue agent = json.value(QLatin1String("user_agent"));
    if (agent.isString())
        request.setHeader(QNetworkRequest::UserAgentHeader, agent.toString());
    const QJsonValue raw = json.value(QLatin1String("raw_headers"));
    if (!raw.isArray())
        return;
    for (const QJsonValue &entry : raw.toArray()) {
        // A malformed entry is skipped rather than failing the whole record.
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2)
            continue;
        const QString name = pair.at(0).toString();
        if (name.isEmpty())
            continue;
        QByteArray value = pair.at(1).toString().toUtf8();
        if (value.isNull())
            value = QByteArray("");  // a null value would remove the header
        request.setRawHeader(name.toUtf8(), value);
    }
}

} // namespace

ZTDataFile::ZTDataFile() = default;

ZTDataFile::ZTDataFile(const QString &fileName, const QString &tempFileName, const QString &scriptFileName,
                       const QString &folder, const QString &extension, const QDateTime &created,
                       const QUrl &baseUrl, const QNetworkRequest &request, const RunInfoPointer &runInfo,
                       bool visible)
    : _fileName(fileName), _tempFileName(tempFileName), _extension(extension), _folder(folder),
      _scriptFileName(scriptFileName), _created(created), _baseUrl(baseUrl), _request(request),
      _runInfo(runInfo), _visible(visible)
{
}

ZTDataFile::~ZTDataFile() = default;

// Optional keys are left out when unset, and fromJson then keeps the member's present value.
bool ZTDataFile::toJson(QJsonObject &json) const
{
    json.insert(QStringLiteral("filename"), _fileName);
    json.insert(QStringLiteral("temp_filename"), _tempFileName);
    if (!_folder.isEmpty())
        json.insert(QStringLiteral("folder"), _folder);
    json.insert(QStringLiteral("extension"), _extension);
    // Written to the second and without a zone, so fromJson reads it back as local time.
    json.insert(QStringLiteral("created"), _created.toString(QLatin1String(kIsoLocal)));
    if (_runInfo) {
        QJsonObject info;
        _runInfo->toJson(info);
        json.insert(QStringLiteral("run_info"), info);
    }
    json.insert(QStringLiteral("baseUrl"), QString::fromUtf8(_baseUrl.toEncoded()));
    json.insert(QStringLiteral("request"), requestToJson(_request));
    json.insert(QStringLiteral("compressed"), _compressed);
    json.insert(QStringLiteral("visible"), _visible);
    // fromJson restores the parts only when this key is present, so the chunk keys below have no
    // effect without it.
    if (_maxChunkSize > 0)
        json.insert(QStringLiteral("max_chunk_size"), double(_maxChunkSize));
    json.insert(QStringLiteral("chunk_count"), _chunks.size());
    QJsonArray chunks;
    for (ChunkState state : _chunks)
        chunks.append(int(state));
    json.insert(QStringLiteral("chunks"), chunks);
    return true;
}

// Members whose key is missing or of the wrong type keep their values. Invalid run information is
// the one cause of failure, and members read after it are then left as they were.
bool ZTDataFile::fromJson(const QJsonObject &json)
{
    auto takeText = [&json](const char *key, QString &field) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString())
            field = value.toString();
    };
    takeText("filename", _fileName);
    takeText("temp_filename", _tempFileName);
    takeText("folder", _folder);
    takeText("extension", _extension);
    // Derived from the last dot: "run.tar.gz" gives "gz", and a name without a dot gives an empty
    // extension.
    if (_extension.isEmpty()) {
        const int dot = _fileName.lastIndexOf(QLatin1Char('.'));
        _extension = dot < 0 ? QString() : _fileName.mid(dot + 1);
    }
    const QJsonValue created = json.value(QLatin1String("created"));
    if (created.isString())
        _created = QDateTime::fromString(created.toString(), Qt::ISODate);
    const QJsonValue info = json.value(QLatin1String("run_info"));
    if (info.isObject()) {
        // An existing object is updated in place, so other holders of the same pointer see the
        // change.
        if (!_runInfo)
            _runInfo = RunInfoPointer::create();
        if (!_runInfo->fromJson(info.toObject())) {
            _lastError = QStringLiteral("Invalid Run Info!");
            return false;
        }
    }
    const QJsonValue base = json.value(QLatin1String("baseUrl"));
    if (base.isString())
        _baseUrl = QUrl::fromEncoded(base.toString().toUtf8(), QUrl::TolerantMode);
    const QJsonValue request = json.value(QLatin1String("request"));
    if (request.isObject())
        requestFromJson(request.toObject(), _request);
    const QJsonValue compressed = json.value(QLatin1String("compressed"));
    if (compressed.isBool())
        _compressed = compressed.toBool();
    const QJsonValue visible = json.value(QLatin1String("visible"));
    if (visible.isBool())
        _visible = visible.toBool();

    // Must come after temp_filename and compressed have been read, because bodySize() builds the
    // name of the body from both.
    const QJsonValue maxChunk = json.value(QLatin1String("max_chunk_size"));
    if (maxChunk.isDouble()) {
        _maxChunkSize = jsonToInt32(maxChunk);
        // Zero means that no size is set, which lets setMaxChunkSize set one later.
        if (_maxChunkSize < 1) {
            _maxChunkSize = 0;
        } else {
            const QJsonValue count = json.value(QLatin1String("chunk_count"));
            // A stored count wins over one worked out from the body. Without it, a body of 2500
            // bytes and a size of 1000 give ceil(2.5) = 3 parts.
            const qint64 wanted = count.isDouble()
                                    ? qint64(jsonToInt32(count))
                                    : qint64(std::ceil(double(bodySize()) / double(_maxChunkSize)));
            // Only adds parts; a list that is already longer is not cut.
            while (_chunks.size() < wanted)
                _chunks.append(ChunkUnsent);
        }
        // The states are used only if there is exactly one for each part. Otherwise the parts
        // added above stay unsent and are sent again.
        const QJsonValue chunks = json.value(QLatin1String("chunks"));
        const QJsonArray states = chunks.toArray();
        if (chunks.isArray() && states.size() == _chunks.size()) {
            for (int i = 0; i < states.size(); ++i) {
                if (!states.at(i).isDouble())
                    continue;
                // A part that was being sent or had failed is sent again.
                _chunks[i] = states.at(i).toDouble() == 3.0 ? ChunkDone : ChunkUnsent;
            }
        }
    }
    // Falls back to the request's address without its query and fragment, so this must follow the
    // reading of the request.
    if (_baseUrl.isEmpty())
        _baseUrl = _request.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return true;
}

bool ZTDataFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _lastError = file.errorString();
        qWarning().nospace() << "Failed to open " << path << "! Error: " << _lastError;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = parseJsonText(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        _lastError = error.errorString();
        qWarning().nospace() << "Failed to parse " << path << "! Error: " << _lastError;
        return false;
    }
    if (document.isNull()) {
        _lastError = QStringLiteral("Empty document");
        qWarning().nospace() << "Empty document in " << path;
        return false;
    }
    // Cleared before fromJson, which sets its own text when the run information is invalid.
    _lastError.clear();
    return fromJson(document.object());
}

bool ZTDataFile::save()
{
    QString path;
    // The path depends only on the pending folder and the temporary name, so saving again replaces
    // the same file.
    if (!stateFilePath(path))
        return false;
    QJsonObject json;
    if (!toJson(json))
        return false;
    QString error;
    if (!replaceFileDurably(path, QJsonDocument(json).toJson(QJsonDocument::Indented), true, error)) {
        _lastError = error;
        qWarning().nospace() << "Failed to save " << path << "! Error: " << _lastError;
        return false;
    }
    _lastError.clear();
    return true;
}

void ZTDataFile::warnNoFolder() const
{
    qWarning().nospace() << "Failed to save data file json for " << _fileName;
}

bool ZTDataFile::stateFilePath(QString &path) const
{
    QDir pending;
    if (!pendingDirectory(pending)) {
        warnNoFolder();
        return false;
    }
    // Takes what follows the last slash or backslash. Without either, both searches give -1 and
    // the whole name is kept.
    QString name = _tempFileName.mid(qMax(_tempFileName.lastIndexOf(QLatin1Char('/')),
                                          _tempFileName.lastIndexOf(QLatin1Char('\\')))
                                     + 1);
    // Dots become underscores before the suffix is added, so "out/run.1.dat" is saved as
    // "run_1_dat.json".
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    path = pending.filePath(name + QStringLiteral(".json"));
    return true;
}

bool ZTDataFile::pendingFilesFolder(QString &folder) const
{
    QDir files;
    if (!pendingFilesDirectory(files)) {
        warnNoFolder();
        return false;
    }
    folder = files.absolutePath();
    return true;
}

QString ZTDataFile::pendingFileName() const
{
    // Other methods must use this name for the body; _tempFileName alone is the plain file.
    return _compressed ? _tempFileName + QStringLiteral(".gz") : _tempFileName;
}

// A missing folder or file also gives 0, so callers cannot tell it from an empty body.
qint64 ZTDataFile::bodySize() const
{
    QString folder;
    if (!pendingFilesFolder(folder))
        return 0;
    const QFileInfo body(QDir(folder).filePath(pendingFileName()));
    return body.isFile() ? body.size() : 0;
}

bool ZTDataFile::usesServiceHost() const { return isServiceHost(_request.url().host(QUrl::FullyDecoded)); }

bool ZTDataFile::setMaxChunkSize(qint64 size)
{
    // The size can be set once, and only for a request that goes to a service host.
    if (_maxChunkSize != 0 || size <= 0 || !usesServiceHost())
        return false;
    _maxChunkSize = size;
    // Measured now, so the body must already be in its final form, with _compressed set to match.
    const qint64 body = bodySize();
    // A smaller body gets no parts at all. With a size of 1000, a body of 999 bytes has none, 1000
    // bytes make one part and 2500 make three.
    if (body < size)
        return true;
    const qint64 parts = qint64(std::ceil(double(body) / double(size)));
    while (_chunks.size() < parts)
        _chunks.append(ChunkUnsent);
    return true;
}

QNetworkRequest ZTDataFile::createPartRequest(int part) const
{
    const int count = _chunks.size();
    // A body in a single part is sent with the stored request as it is, without the part headers.
    if (count == 1 && part <= 0)
        return _request;
    // An index outside the list gives an empty request. That includes any index while there are no
    // parts.
    if (part < 0 || part >= count)
        return QNetworkRequest();
    // Works on a copy, so the headers of one part do not end up in the stored request.
    QNetworkRequest request = _request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zentrel"));
    // Parts are numbered from 1 on the wire: index 0 of three parts is sent as number 1 of 3.
    request.setRawHeader("X-ZT-PartNumber", QByteArray::number(part + 1));
    request.setRawHeader("X-ZT-TotalParts", QByteArray::number(count));
    QDir files;
    if (pendingFilesDirectory(files)) {
        // This is the length of the whole body, not of the part. The header is left out when the
        // file is missing.
        const QFileInfo body(files.filePath(pendingFileName()));
        if (body.isFile())
            request.setRawHeader("X-ZT-Total-Content-Length", QByteArray::number(body.size()));
    }
    return request;
}

// Gives -1 when there is none. Failed parts are passed over, unlike in nextPendingChunk().
int ZTDataFile::nextUnsentChunk() const { return _chunks.indexOf(ChunkUnsent); }

// Returns the lowest index that is unsent or failed, so a failed part is offered again without
// resetting its state.
int ZTDataFile::nextPendingChunk() const
{
    for (int i = 0; i < _chunks.size(); ++i) {
        if (_chunks[i] == ChunkUnsent || _chunks[i] == ChunkFailed)
            return i;
    }
    return -1;
}

// Also true when there are no parts, so for an unsplit body it does not show that anything was
// sent.
bool ZTDataFile::allChunksUploaded() const
{
    for (ChunkState state : _chunks) {
        if (state != ChunkDone)
            return false;
    }
    return true;
}

void ZTDataFile::setChunkState(int part, ChunkState state)
{
    // An index outside the list is ignored.
    if (part >= 0 && part < _chunks.size())
        _chunks[part] = state;
}

// Deletes the plain file even when the record is marked compressed, and leaves the state file
// alone.
bool ZTDataFile::removeDataFile()
{
    _lastError.clear();
    QString folder;
    if (!pendingFilesFolder(folder))
        return false;
    QString error;
    if (!removeBody(QDir(folder).filePath(_tempFileName), error)) {
        _lastError = QStringLiteral("Failed to delete data file '%1'! Error: %2").arg(_tempFileName, error);
        return false;
    }
    return true;
}

bool ZTDataFile::removeStateFile()
{
    _lastError.clear();
    QString path;
    // Without a pending folder there is no state file to find, and this counts as success.
    if (!stateFilePath(path))
        return true;
    QString error;
    if (!forceRemoveFile(path, error)) {
        _lastError = QStringLiteral("Failed to delete data file state file '%1'! Error: %2").arg(path, error);
        return false;
    }
    return true;
}

void ZTDataFile::setBodyRemovalFailureForTesting(std::function<bool(const QString &path)> fails)
{
    bodyRemovalFailure() = std::move(fails);
}

bool ZTDataFile::removeUploaded()
{
    _lastError.clear();
    QString folder;
    if (!pendingFilesFolder(folder))
        return false;
    // The state file goes first. If the body then cannot be deleted, no record is left that lists
    // the uploaded data as pending.
    if (!removeStateFile())
        return false;
    const QString name = pendingFileName();
    const QString path = QDir(folder).filePath(name);
    QString error;
    // A body that is already gone counts as removed.
    if (QFileInfo::exists(path) && !removeBody(path, error)) {
        _lastError = QStringLiteral("Failed to delete data file '%1'! Error: %2").arg(name, error);
        qWarning().noquote() << QStringLiteral("The uploaded data file '%1' was left behind: %2").arg(path, error);
        return false;
    }
    return true;
}

// Works the other way round from removeUploaded(): the bodies go first and the state file last, so
// the record survives while a body is still there.
bool ZTDataFile::remove()
{
    QString folder;
    if (!pendingFilesFolder(folder))
        return false;
    const QDir files(folder);
    _lastError.clear();
    QString error;
    bool plainLeft = false;
    // A compressed record may still have its plain file beside the ".gz" one, so both are tried.
    if (_compressed) {
        if (!forceRemoveFile(files.filePath(_tempFileName), error))
            _lastError = QStringLiteral("Failed to delete data file '%1'! Error: %2").arg(_tempFileName, error);
        plainLeft = QFileInfo::exists(files.filePath(_tempFileName));
    }
    const QString body = pendingFileName();
    bool ok = forceRemoveFile(files.filePath(body), error);
    if (!ok)
        _lastError = QStringLiteral("Failed to delete data file '%1'! Error: %2").arg(body, error);
    // Decided by what is on disk rather than by the results of the deletions.
    if (!QFileInfo::exists(files.filePath(body)) && !plainLeft) {
        // removeStateFile() clears the last error, so an earlier message is saved here and put
        // back if that call succeeds.
        const QString kept = _lastError;
        ok = removeStateFile();
        if (ok)
            _lastError = kept;
    }
    return ok;
}

} // namespace zentrel
