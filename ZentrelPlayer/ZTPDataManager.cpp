/*
 * Keeps the pending results in memory in step with their files on disk and serves them as a
 * three-column table model. Loading turns each state file into a shared record, puts it in
 * _allData, the upload order, and, if visible, in _visibleData, the table's rows; removal
 * therefore has to touch both lists and the disk. The record adds the player's attempt data to the
 * base JSON and adapts the request when it is read. Loading must come before sendFiles() and the
 * uploads, because it sets the folder they take bodies from.
 */
#include "ZTPDataManager.h"

#include "ZTPApplication.h"

#include "model/BuildConstants.h"
#include "app/Environment.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>

namespace zentrel {

namespace {

// The order is that of the columns in data(), and headerData() admits sections 0 to 2 only, so a
// new column means changing all three and columnCount().
const char *const kHeaders[] = {"Name", "Created", "Participant Id"};

// The state file goes first: a result whose bodies cannot all be deleted is never sent again.
bool deleteStateFirst(ZTDataFile &file, QString &error)
{
    // If the state file stays, nothing else is touched, so the record and its bodies remain
    // together and can be loaded again.
    if (!file.removeStateFile()) {
        error = file.lastError();
        return false;
    }
    QDir files;
    if (!pendingFilesDirectory(files)) {
        error = QStringLiteral("No pending files folder");
        return false;
    }
    bool ok = true;
    // A compressed result counts as two bodies, its temp file and its pending file; any other has
    // just the pending file.
    QStringList bodies{file.pendingFileName()};
    if (file.isCompressed())
        bodies.prepend(file.tempFileName());
    for (const QString &body : bodies) {
        QString text;
        // The loop goes on after a failure, so one stuck body does not keep the other; each
        // failure adds its own line to error.
        if (!forceRemoveFile(files.filePath(body), text)) {
            appendErrorLine(error, QStringLiteral("Failed to delete data file '%1'! Error: %2").arg(body, text));
            ok = false;
        }
    }
    return ok;
}

} // namespace

// ---- DataFile ----

bool ZTPDataManager::DataFile::fromJson(const QJsonObject &json)
{
    // Only the time of the last attempt is taken back. The saved message and counts are not read,
    // so a loaded record starts with no message and zero attempts.
    const QJsonValue player = json.value(QLatin1String("player"));
    if (player.isObject()) {
        const QJsonValue attempt = player.toObject().value(QLatin1String("lastUploadAttempt"));
        if (attempt.isString())
            lastUploadAttempt = QDateTime::fromString(attempt.toString(), Qt::ISODate);
    }
    const bool ok = ZTDataFile::fromJson(json);
    // The base reads part states only for results in parts; a whole result saved as uploaded
    // must read back as uploaded too, or it would be sent again.
    const QJsonArray stored = json.value(QLatin1String("chunks")).toArray();
    // The sizes must agree before states are copied by index. Only ChunkDone is carried over;
    // other states stay as the base set them.
    if (ok && stored.size() == chunkStates().size() && maxChunkSize() == 0) {
        for (int i = 0; i < stored.size(); ++i) {
            if (stored.at(i).toInt() == ChunkDone)
                setChunkState(i, ChunkDone);
        }
    }
    const bool normalized = normalizeUploadHeaders();
    // Comes after the states are restored, because the test above needs the chunk size as it was
    // stored, not the present network limit.
    const bool split = setMaxChunkSize(ZTNetwork::maxUploadChunkSize());
    // Keeps at least one counter per chunk: a result now split in three goes from {0} to {0, 0,
    // 0}.
    while (attempts.size() < chunkStates().size())
        attempts.append(0);
    // The state file is rewritten only if it loaded well and something changed; one that failed to
    // load is left as it was.
    if (ok && (normalized || split))
        savedAtLoad = save();
    return ok;
}

// The player's block and the base's fields go into the same object, so the base must not use the
// key "player".
bool ZTPDataManager::DataFile::toJson(QJsonObject &json) const
{
    QJsonObject player;
    // With no attempt yet, an empty text is stored; it parses back to an invalid time, so "never
    // tried" survives a save and load.
    player.insert(QStringLiteral("lastUploadAttempt"),
                  lastUploadAttempt.isValid() ? lastUploadAttempt.toString(Qt::ISODate) : QString());
    player.insert(QStringLiteral("lastAttemptMessage"), lastAttemptMessage);
    QJsonArray counts;
    for (int count : attempts)
        counts.append(count);
    player.insert(QStringLiteral("attempts"), counts);
    json.insert(QStringLiteral("player"), player);
    return ZTDataFile::toJson(json);
}

// Applies only to requests for the service host at exactly the upload path; others return false
// untouched. The true values move to X-ZT- headers and fixed ones take their place: "gzip" ends as
// X-ZT-Content-Encoding: gzip with Content-Encoding: identity. A second pass finds nothing to
// change, so the state file is not rewritten at every load.
bool ZTPDataManager::DataFile::normalizeUploadHeaders()
{
    if (!usesServiceHost() || request().url().path(QUrl::FullyDecoded) != QLatin1String(build::uploadDataPath))
        return false;
    QNetworkRequest copy = request();
    bool changed = false;
    const QByteArray encoding = copy.rawHeader("Content-Encoding");
    // A missing header and a present one are kept apart: a missing one is set to "identity" with
    // no X-ZT- note, as there is no value to keep.
    if (copy.hasRawHeader("Content-Encoding")) {
        if (encoding != "identity") {
            copy.setRawHeader("X-ZT-Content-Encoding", encoding);
            copy.setRawHeader("Content-Encoding", "identity");
            changed = true;
        }
    } else {
        copy.setRawHeader("Content-Encoding", "identity");
        changed = true;
    }
    // The same scheme for the type: "text/plain" moves to X-ZT-Content-Type, while a missing type
    // is just filled in.
    const QVariant type = copy.header(QNetworkRequest::ContentTypeHeader);
    if (!type.isValid()) {
        copy.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/zentrel"));
        changed = true;
    } else if (type.toByteArray() != "application/zentrel") {
        copy.setRawHeader("X-ZT-Content-Type", type.toByteArray());
        copy.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/zentrel"));
        changed = true;
    }
    if (changed)
        setRequest(copy);
    return changed;
}

// A record without run info gives empty fields, not a failure. Values go in through one arg()
// call, so a "%2" inside a file name is not taken for a placeholder. Attempts is the counter of
// the first chunk, also for a split result.
QString ZTPDataManager::DataFile::logText(bool withLocalName) const
{
    const RunInfoPointer run = runInfo();
    const QString experiment = run ? run->experimentId : QString();
    const QString group = run ? run->groupId : QString();
    const QString subject = run ? run->subjectId : QString();
    if (withLocalName)
        return QStringLiteral("Script='%1'\tGroupID=%2\tSubjectID=%3\tFileName='%4'\tLocalFileName=%5\tAttempts=%6")
            .arg(experiment, group, subject, fileName(), pendingFileName(), QString::number(firstAttempts()));
    return QStringLiteral("Script='%1'\tGroupID=%2\tSubjectID=%3\tFileName='%4'\tAttempts=%5")
        .arg(experiment, group, subject, fileName(), QString::number(firstAttempts()));
}

void ZTPDataManager::DataFile::log(bool withLocalName, const QString &text) const
{
    ZTPApplication::logLine(QStringLiteral("Data Manager\t%1\t%2").arg(logText(withLocalName), text), false);
}

// ---- the model ----

ZTPDataManager::ZTPDataManager(QObject *parent) : QAbstractTableModel(parent) {}

ZTPDataManager::~ZTPDataManager() = default;

void ZTPDataManager::log(const QString &text)
{
    ZTPApplication::logLine(QStringLiteral("Data Manager\t%1").arg(text), false);
}

// Logs a state file that did not load once per name and reason; if the same file later fails for
// another reason, it is logged again.
void ZTPDataManager::reportUnloadable(const QString &name, const DataFile &file)
{
    QString reason = file.lastError();
    const RunInfoPointer info = file.runInfo();
    // Run info that was read but is incomplete adds the names of its missing keys to the reason.
    if (info && !info->isValid())
        reason += QStringLiteral(" Missing: %1.").arg(info->missingKeys().join(QStringLiteral(", ")));
    // Every load (at start and after each run) meets it again: it is named once.
    if (!_reportedUnloadable.contains(name + reason)) {
        _reportedUnloadable.insert(name + reason);
        const QString text = QStringLiteral("Failed to load data file %1: %2 Its files are kept in %3 and are not "
                                            "uploaded.")
                                 .arg(name, reason, _pendingDir.absolutePath());
        qWarning().noquote() << text;
        ZTPApplication::logLine(QStringLiteral("Data Manager	") + text, true);
    }
}

// loadComplete goes out after a failed load too, so a listener must not take it as success. A
// failed load returns before it touches the lists.
void ZTPDataManager::startLoad()
{
    qDebug().noquote() << QStringLiteral("ZTPDataManager::startLoad()");
    if (!loadPendingDataFiles())
        qWarning().noquote() << QStringLiteral("ZTPDataManager load failed!");
    emit loadComplete();
}

// Builds new lists locally and swaps them in at the end, so views never see a half-filled table.
// Every load creates new records: a pointer kept from an earlier load is no longer found in the
// lists.
bool ZTPDataManager::loadPendingDataFiles()
{
    QDir pending;
    QDir files;
    if (!pendingDirectory(pending) || !pendingFilesDirectory(files))
        return false;
    _pendingDir = pending;
    _pendingFilesDir = files;
    // QDir::Time sorts newest first, and the two orders below rest on that.
    const QFileInfoList entries = _pendingDir.entryInfoList(
        {QStringLiteral("*.json")}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Time);
    qDebug().noquote() << QStringLiteral("_pendingDir=") + _pendingDir.absolutePath()
                       << QStringLiteral("_pendingFilesDir=") + _pendingFilesDir.absolutePath();
    QList<DataFilePointer> own;
    QList<DataFilePointer> others;
    QList<DataFilePointer> visible;
    for (int i = 0; i < entries.size(); ++i) {
        const QFileInfo &entry = entries.at(i);
        qDebug().noquote() << QString::number(i) + QStringLiteral(": ") + entry.fileName();
        DataFilePointer file(new DataFile);
        if (!file->load(entry.absoluteFilePath())) {
            reportUnloadable(entry.fileName(), *file);
            continue;
        }
        // Uploaded whole before its files could all go: deleted, not sent again.
        if (file->allChunksUploaded()) {
            QString error;
            file->log(true, deleteStateFirst(*file, error) ? QStringLiteral("Removed Uploaded Data File")
                                                           : QStringLiteral("Delete Data File Failed! Error=%1!").arg(error));
            continue;
        }
        // Prepending turns newest first into oldest first, appending keeps it. With A the oldest,
        // then B, then C, and B not of the own kinds, _allData becomes A, C, B, while the visible
        // rows are C, B, A.
        if (build::isOwnFileExtension(file->extension()))
            own.prepend(file);
        else
            others.prepend(file);
        if (file->isVisible())
            visible.append(file);
    }
    // Only _visibleData backs the table, so only its swap stands between the reset calls.
    _allData = own + others;
    beginResetModel();
    _visibleData = visible;
    endResetModel();
    emit allDataCountChanged();
    return true;
}

int ZTPDataManager::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : _visibleData.size(); }
int ZTPDataManager::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

QVariant ZTPDataManager::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= _visibleData.size())
        return QVariant();
    const DataFilePointer &file = _visibleData.at(index.row());
    const RunInfoPointer run = file->runInfo();
    const QString subject = run ? run->subjectId : QString();
    const QLocale locale;
    // The tooltip is answered before the column is looked at, so it is the same across the row.
    if (role == Qt::ToolTipRole) {
        QString tip = QStringLiteral("File: %1\nExperiment: %2\nCreated: %3\nSubject ID: %4\nGroup ID: %5")
                          .arg(file->fileName(), run ? run->experimentName : QString(),
                               file->created().toString(Qt::TextDate), subject, run ? run->groupId : QString());
        if (run && !run->sessionId.isEmpty())
            tip += QStringLiteral("\nSession ID: %1").arg(run->sessionId);
        return tip;
    }
    switch (index.column()) {
    case 0:
        switch (role) {
        case Qt::DisplayRole:
            return file->tempFileName();
        case CreatedRole:
            return locale.toString(file->created(), QLocale::ShortFormat);
        case SubjectIdRole:
            return subject;
        case StatusRole:
            // The last message wins over the attempt count. Without one, two attempts give
            // "Attempt: 2" and the time, and an untried result gives no status.
            if (!file->lastAttemptMessage.isEmpty())
                return file->lastAttemptMessage;
            if (file->firstAttempts() == 0)
                return QVariant();
            return QStringLiteral("Attempt: %1 %2")
                .arg(file->firstAttempts())
                .arg(locale.toString(file->lastUploadAttempt, QLocale::ShortFormat));
        // The byte counts belong to the manager's current upload, not to the row, so each row
        // answers with the same pair.
        case BytesSentRole:
            return _bytesSent;
        case BytesTotalRole:
            return _bytesTotal;
        default:
            return QVariant();
        }
    case 1:
        return role == Qt::DisplayRole ? QVariant(locale.toString(file->created(), QLocale::ShortFormat)) : QVariant();
    case 2: {
        if (role != Qt::DisplayRole)
            return QVariant();
        // The first try is not counted as a repeat: three attempts and the message "Timeout" show
        // as "2: Timeout". With no attempts the message follows the subject, and with neither the
        // subject stands alone.
        const int n = file->firstAttempts();
        if (n != 0) {
            if (!file->lastAttemptMessage.isEmpty())
                return QStringLiteral("%1: %2").arg(n - 1).arg(file->lastAttemptMessage);
            if (file->lastUploadAttempt.isValid())
                return QStringLiteral("%1 %2").arg(subject, file->lastUploadAttempt.time().toString(Qt::TextDate));
        }
        if (!file->lastAttemptMessage.isEmpty())
            return QStringLiteral("%1: %2").arg(subject, file->lastAttemptMessage);
        return subject;
    }
    default:
        return QVariant();
    }
}

QVariant ZTPDataManager::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
        return QVariant();
    return QLatin1String(kHeaders[section]);
}

Qt::ItemFlags ZTPDataManager::flags(const QModelIndex &index) const
{
    return index.isValid() ? QAbstractTableModel::flags(index) : Qt::NoItemFlags;
}

bool ZTPDataManager::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (data(index, role) == value)
        return false;
    emit dataChanged(index, index, {role});
    return true;
}

// An index that is invalid or out of range gives a null pointer, which callers have to test, as
// sendFiles() does.
ZTPDataManager::DataFilePointer ZTPDataManager::dataFile(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= _visibleData.size())
        return DataFilePointer();
    return _visibleData.at(index.row());
}

// Works on the disk only and leaves both lists alone, so the caller must take the record out of
// them. The pointer must not be null.
bool ZTPDataManager::deleteDataFile(const DataFilePointer &file)
{
    QString error;
    if (deleteStateFirst(*file, error))
        return true;
    file->log(true, QStringLiteral("Delete Data File Failed! Error=%1!").arg(error));
    qWarning().noquote() << QStringLiteral("Failed to delete data file! Error: ") + error;
    return false;
}

// Takes the record out of both lists, then deletes its files; it leaves the lists even if the
// deletion fails. The result is true only if it was listed and its files are gone.
bool ZTPDataManager::removeDataFile(const DataFilePointer &file)
{
    if (!file)
        return false;
    // A result that is not visible has row -1 and is removed without row signals.
    const int row = _visibleData.indexOf(file);
    const bool listed = _allData.removeAll(file) > 0;
    if (row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        _visibleData.removeAt(row);
        endRemoveRows();
    }
    const bool deleted = deleteDataFile(file);
    emit allDataCountChanged();
    return (listed || row >= 0) && deleted;
}

bool ZTPDataManager::removeRows(int row, int count, const QModelIndex &parent)
{
    ZTPApplication::logLine(QStringLiteral("Player Data\tUser deleting data from rows %1 to %2").arg(row).arg(row + count), false);
    if (row < 0 || count <= 0 || row + count > _visibleData.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    bool aborted = false;
    const int currentRow = _currentFile ? _visibleData.indexOf(_currentFile) : -1;
    // Only an unfinished upload whose record lies in the removed range is aborted, and that
    // happens before its files are deleted.
    if (currentRow >= row && currentRow < row + count && _currentUpload && !_currentUpload->isFinished()) {
        _currentUpload->abort();
        aborted = true;
    }
    for (int i = 0; i < count; ++i) {
        // takeAt() uses the same row each time because later rows move up: row 2 with count 3
        // removes what were rows 2, 3 and 4, and row + i logs those old numbers.
        const DataFilePointer file = _visibleData.takeAt(row);
        file->log(true, QStringLiteral("Deleting by user request\trow=%1").arg(row + i));
        deleteDataFile(file);
        _allData.removeAll(file);
    }
    endRemoveRows();
    emit allDataCountChanged();
    // The aborted request no longer leads to the next one, so the cycle is continued here;
    // scheduleNextUpload() does nothing if uploads are stopped.
    if (aborted)
        scheduleNextUpload();
    return true;
}

// Gathers, but sends nothing. Both lists are appended to together, so from empty lists urls[i] is
// the body of files[i].
bool ZTPDataManager::sendFiles(const QModelIndexList &indexes, QList<QUrl> &urls, QList<DataFilePointer> &files)
{
    for (const QModelIndex &index : indexes) {
        const DataFilePointer file = dataFile(index);
        if (!file)
            continue;
        const QString path = _pendingFilesDir.absoluteFilePath(file->pendingFileName());
        if (QFileInfo::exists(path)) {
            files << file;
            urls << QUrl::fromLocalFile(path);
        } else {
            // A missing body does not stop the rest; its row shows the message, and the result is
            // false only if no body at all was found.
            file->lastAttemptMessage = tr("File Missing!");
            emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 2));
        }
    }
    return !urls.isEmpty();
}

void ZTPDataManager::refreshRow(const DataFilePointer &file)
{
    const int row = _visibleData.indexOf(file);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 2));
}

// Sends one signal for the whole span, whatever the order of the selection: rows 7, 2 and 4 give 2
// to 7, so rows between them are refreshed as well.
void ZTPDataManager::refreshRows(const QModelIndexList &indexes)
{
    if (indexes.isEmpty())
        return;
    int first = indexes.first().row();
    int last = first;
    for (const QModelIndex &i : indexes) {
        first = qMin(first, i.row());
        last = qMax(last, i.row());
    }
    emit dataChanged(index(first, 0), index(last, 2));
}

} // namespace zentrel
