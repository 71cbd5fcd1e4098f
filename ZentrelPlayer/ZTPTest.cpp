/*
 * Builds, updates, stores and reloads the record of one experiment, and shows its runs as table
 * rows with the newest first. A launch link or a JSON file fills the record. The script name and a
 * hash together name both the cache folder and the state file, so neither may change while a
 * record lives. An experiment with a numeric id learns its script file only when its package lies
 * in the cache and adoptPackageScript has run. The ids for the next run come from the top of the
 * history, so a run is inserted before runArguments is called.
 */
#include "ZTPTest.h"

#include "model/BuildConstants.h"
#include "app/Environment.h"
#include "script/Util.h"
#include "platform/DurableFile.h"
#include "platform/ProtectedText.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace zentrel {

// Allocates empty data even for a blank run, because the accessors dereference the shared pointer
// without a null check.
ZTPTestRun::ZTPTestRun() : d(new Data) {}

// Takes the subject before the group, while insertRun and setRunIds take the group first. All are
// plain strings, so the compiler does not catch a swap.
ZTPTestRun::ZTPTestRun(const QString &subjectId, const QString &groupId, const QString &sessionId,
                       const QString &version, const QDateTime &when)
    : d(new Data)
{
    d->subjectId = subjectId;
    d->groupId = groupId;
    d->sessionId = sessionId;
    d->version = version;
    d->when = when;
}

// Qt::ISODate keeps whole seconds, so a run read back has lost the milliseconds of its time.
QJsonObject ZTPTestRun::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("subjectId"), d->subjectId);
    json.insert(QStringLiteral("groupId"), d->groupId);
    json.insert(QStringLiteral("sessionId"), d->sessionId);
    json.insert(QStringLiteral("version"), d->version);
    json.insert(QStringLiteral("when"), d->when.toString(Qt::ISODate));
    return json;
}

// Writes to run only after every check has passed, so a rejected entry leaves the caller's object
// as it was. The session id is the one field that may be missing.
bool ZTPTestRun::fromJson(const QJsonObject &json, ZTPTestRun &run)
{
    // A missing key and a value of another type both come back as an empty string, so the one
    // isEmpty test below covers both.
    auto text = [&json](const char *key) {
        const QJsonValue value = json.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    const QString subject = text("subjectId");
    const QString group = text("groupId");
    const QString version = text("version");
    const QString when = text("when");
    if (subject.isEmpty() || group.isEmpty() || version.isEmpty() || when.isEmpty())
        return false;
    const QDateTime time = QDateTime::fromString(when, Qt::ISODate);
    if (!time.isValid())
        return false;
    run = ZTPTestRun(subject, group, text("sessionId"), version, time);
    return true;
}

// Leaves a blank record for load to fill. The account stays -1 until then, which load's final
// check rejects if the file supplies none.
ZTPTest::ZTPTest(QObject *parent) : QAbstractTableModel(parent) {}

namespace {

RunArguments launchSettings(const QString &monkeyMode, const QString &finishPage, const QString &homeServer,
                            const QString &windowMode, const QString &dataUrl)
{
    RunArguments launch;
    launch.monkeyMode = monkeyMode;
    launch.finishPage = finishPage;
    launch.homeServer = homeServer;
    launch.windowMode = windowMode;
    launch.dataUrl = dataUrl;
    return launch;
}

} // namespace

ZTPTest::ZTPTest(int accountId, const QString &experimentId, const QString &groupId, const QString &subjectId,
                 const QString &sessionId, const QString &monkeyMode, const QString &finishPage,
                 const QString &homeServer, const QString &windowMode, const QString &dataUrl, QObject *parent)
    : ZTPTest(accountId, experimentId, groupId, subjectId, sessionId,
              launchSettings(monkeyMode, finishPage, homeServer, windowMode, dataUrl), parent)
{
}

// The hash needs the finish page and the script name needs the experiment id, so both are derived
// after those members are set.
ZTPTest::ZTPTest(int accountId, const QString &experimentId, const QString &groupId, const QString &subjectId,
                 const QString &sessionId, const RunArguments &launch, QObject *parent)
    : QAbstractTableModel(parent)
    , _accountId(accountId)
    , _experimentId(experimentId)
    , _finishPageSubjectId(subjectId)
    , _finishPageGroupId(groupId)
    , _finishPageSessionId(sessionId)
{
    // Copies only the fields listed in kLaunchSettings. Anything else the caller set in launch,
    // such as run ids, is not kept; runArguments fills those from the record's own members.
    for (const LaunchSetting &setting : kLaunchSettings)
        _launch.*setting.field = launch.*setting.field;
    _scriptHash = computeScriptHash(experimentId, accountId, _launch.finishPage);
    deriveScriptNameAndUrl();
    // The library refuses a record without a name; a numeric experiment is renamed after its
    // package's script once that arrives.
    _experimentName = _scriptName;
    // No row-insertion signals are needed here, since no view can be attached to a model still
    // under construction.
    _runHistory.prepend(ZTPTestRun(subjectId, groupId, sessionId, applicationVersion(), QDateTime::currentDateTime()));
    setObjectName(experimentId);
}

// Hashes the experiment id, one character made from the account's low byte, and the finish page
// without its query. Account 300, for example, adds character 44 (300 - 256). Dropping the query
// lets links that differ only in the ids passed there share one hash, and so one cache folder.
// Changing any ingredient would give the same link a new folder and state file.
QString ZTPTest::computeScriptHash(const QString &experimentId, int accountId, const QString &finishPage)
{
    QString text = experimentId;
    text += QChar(ushort(accountId & 0xFF));
    text += QUrl(finishPage, QUrl::TolerantMode).toString(QUrl::RemoveQuery);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The whole id must be a decimal int other than zero: "12" counts, while "0", "12a" and a number
// too large for int do not.
bool ZTPTest::hasNumericExperimentId() const
{
    bool ok = false;
    const int id = _experimentId.toInt(&ok, 10);
    return ok && id != 0;
}

// For a numeric id _scriptUrl is deliberately left alone: it is either still empty or holds the
// file name that adoptPackageScript found and load has just read back. For other ids the id itself
// is the script's location.
void ZTPTest::deriveScriptNameAndUrl()
{
    if (hasNumericExperimentId()) {
        _scriptName = _experimentId;
    } else {
        _scriptName = baseNameOf(_experimentId);
        _scriptUrl = _experimentId;
    }
}

// Every run added to a live model goes through here, so attached views hear of it. It goes in at
// row 0 because the last... getters read the first entry.
void ZTPTest::insertRun(const QString &groupId, const QString &subjectId, const QString &sessionId)
{
    beginInsertRows(QModelIndex(), 0, 0);
    _runHistory.prepend(ZTPTestRun(subjectId, groupId, sessionId, applicationVersion(), QDateTime::currentDateTime()));
    endInsertRows();
}

// Replaces the launch settings and the ids that finalFinishPage looks for, then records the run.
// The hash is not recomputed, so the cache folder and state file keep their names even if the
// finish page differs. The signal comes last so that listeners see the finished state.
void ZTPTest::updateFromLaunchUrl(const QString &groupId, const QString &subjectId, const QString &sessionId,
                                  const RunArguments &launch)
{
    for (const LaunchSetting &setting : kLaunchSettings)
        _launch.*setting.field = launch.*setting.field;
    _finishPageSubjectId = subjectId;
    _finishPageGroupId = groupId;
    _finishPageSessionId = sessionId;
    insertRun(groupId, subjectId, sessionId);
    emit changed(this);
}

// Adds a run with other ids but keeps the finishPage ids, because finalFinishPage must still
// recognise the values that the launch link wrote into the finish page.
void ZTPTest::setRunIds(const QString &groupId, const QString &subjectId, const QString &sessionId)
{
    insertRun(groupId, subjectId, sessionId);
    emit changed(this);
}

void ZTPTest::setValueStyle(int style)
{
    if (style == _valueStyle)
        return;
    _valueStyle = style;
    emit changed(this);
}

// Looks only at readable files directly in the cache folder, sorted by name so that the list in
// the problem text has a stable order. The result can also be false with problem untouched, when
// the script found fails the check in attachLocalScript.
bool ZTPTest::adoptPackageScript(const QString &cacheRoot, QString *problem)
{
    const QDir folder(cacheDirectory(cacheRoot));
    QStringList scripts;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Log and data files share the player's own extensions but are not scripts, so counting
        // them would make a package with one script look ambiguous.
        if (build::isOwnFileExtension(entry.suffix()) && entry.suffix() != QLatin1String("log")
            && entry.suffix() != QLatin1String("ztdat") && entry.suffix() != QLatin1String("ztdatc")
            && entry.suffix() != QLatin1String("dat"))
            scripts << entry.fileName();
    }
    if (scripts.size() != 1) {
        if (problem)
            *problem = scripts.isEmpty()
                           ? tr("The script package of experiment %1 holds no script.").arg(_experimentId)
                           : tr("The script package of experiment %1 holds %2 scripts (%3): it must hold exactly one.")
                                 .arg(_experimentId, QString::number(scripts.size()), scripts.join(QStringLiteral(", ")));
        return false;
    }
    // The bare file name becomes the script's location, and attachLocalScript reads it through
    // scriptFileName, so this must come first. _scriptName keeps the numeric id: it is part of the
    // cache folder's name, and changing it would point away from the package just scanned.
    _scriptUrl = scripts.first();
    // baseName stops at the first dot, so a file called "memory.v2.abc" names the experiment
    // "memory".
    _experimentName = QFileInfo(scripts.first()).baseName();
    return attachLocalScript(cacheRoot);
}

namespace {
// With an empty history the getters below return empty strings and an invalid time instead of
// reading past the list.
ZTPTestRun newestRun(const QList<ZTPTestRun> &runs) { return runs.isEmpty() ? ZTPTestRun() : runs.first(); }
} // namespace

QString ZTPTest::lastSubjectId() const { return newestRun(_runHistory).subjectId(); }
QString ZTPTest::lastGroupId() const { return newestRun(_runHistory).groupId(); }
QString ZTPTest::lastSessionId() const { return newestRun(_runHistory).sessionId(); }
QString ZTPTest::lastVersion() const { return newestRun(_runHistory).version(); }
QDateTime ZTPTest::lastRunTime() const { return newestRun(_runHistory).when(); }

// The namespace qualifier is required: without it the name would resolve to this member, which
// takes no argument.
bool ZTPTest::isMonkeyMode() const { return zentrel::isMonkeyMode(_launch.monkeyMode); }

bool ZTPTest::isOnServiceHost() const
{
    return isServiceHost(QUrl(_scriptUrl, QUrl::TolerantMode).host(QUrl::FullyDecoded));
}

// QFileInfo caches what it read from the disk, so a file created or removed since may go unnoticed
// until refresh is called or a new object is assigned.
bool ZTPTest::localScriptExists() const
{
    // With no script named yet the file information names the cache folder itself.
    const bool exists = _localScriptFI.isFile() && _localScriptFI.isReadable();
    if (exists)
        qDebug().noquote() << QStringLiteral("_localScriptFI.exists()=true _localScriptFI.isReadable()=true");
    return exists;
}

// This path and the folder below mean something only after attachLocalScript or cacheComplete has
// pointed _localScriptFI at the cache.
QString ZTPTest::localScriptPath() const { return _localScriptFI.absoluteFilePath(); }
QString ZTPTest::localScriptDir() const { return _localScriptFI.absolutePath(); }
QString ZTPTest::scriptFileName() const { return QUrl(_scriptUrl, QUrl::TolerantMode).fileName(QUrl::FullyDecoded); }

// Starts from the stored launch settings and lays the record's own fields over them. The ids are
// those of the newest run, not the finishPage ids, which may belong to an earlier run. The result
// carries the plain pass phrase.
RunArguments ZTPTest::runArguments() const
{
    RunArguments run = _launch;
    run.accountId = _accountId;
    run.experimentId = _experimentId;
    run.experimentName = _experimentName;
    run.scriptUrl = _scriptUrl;
    run.groupId = lastGroupId();
    run.subjectId = lastSubjectId();
    run.sessionId = lastSessionId();
    run.encryptionKey = _encryptionKey;
    return run;
}

// Puts the given ids in place of those the launch link had in the finish page's query. With launch
// subject 7 and group G1, the query "a=7&b=G1" and new ids 8 and G2 give "a=8&b=G2": each value
// equals the one awaited at that point, whatever its key.
QString ZTPTest::finalFinishPage(const QString &groupId, const QString &subjectId, const QString &sessionId) const
{
    if (_launch.finishPage.isEmpty())
        return QString();
    QString text = _launch.finishPage;
    // Encodes the placeholder marks by hand before parsing, since a raw percent sign would
    // otherwise be read as the start of an escape.
    if (text.contains(QLatin1String("<%"))) {
        text.replace(QLatin1String("<%"), QLatin1String("%3C%25"));
        text.replace(QLatin1String("%>"), QLatin1String("%25%3E"));
    }
    QUrl url(text, QUrl::TolerantMode);
    QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems();
    struct Target {
        QString key, launchValue, newValue;
    };
    // The order matters: the loop waits for the subject, then the group, then the session, and
    // moves on only after a match. An item that does not match the awaited target passes through
    // unchanged.
    const Target targets[] = {{QStringLiteral("subjectId"), _finishPageSubjectId, subjectId},
                              {QStringLiteral("GroupId"), _finishPageGroupId, groupId},
                              {QStringLiteral("SessionId"), _finishPageSessionId, sessionId}};
    int target = 0;
    for (auto &item : items) {
        if (target >= 3)
            break;
        const Target &t = targets[target];
        // A matching key is enough even if the value differs from the launch value, unless the
        // value holds a placeholder; a placeholder is replaced only if it equals the launch value
        // itself.
        const bool keyMatches = item.first.compare(t.key, Qt::CaseInsensitive) == 0
                             && !item.second.contains(QLatin1String("<%"));
        if (keyMatches || item.second == t.launchValue) {
            item.second = t.newValue;
            ++target;
        }
    }
    // A page without a query skips the rebuild and so does not gain one.
    if (!items.isEmpty() || url.hasQuery()) {
        QUrlQuery query;
        query.setQueryItems(items);
        url.setQuery(query);
    }
    return url.toString();
}

// Leaves the pass phrase out. The values go to arg in a single call, which substitutes them in one
// pass, so a "%1" inside a URL is not taken for a place marker.
QString ZTPTest::logText(bool full) const
{
    const QString base = QStringLiteral("Script='%1'\tAccount=%2\tScriptPath=%3\tHomeServer=%4\tDataUrl='%5'\tFinishPage=%6\tMonkey=%7")
                             .arg(_experimentName, QString::number(_accountId), _scriptUrl, _launch.homeServer,
                                  _launch.dataUrl, _launch.finishPage, _launch.monkeyMode);
    if (!full)
        return base;
    return base + QStringLiteral("\tSessionId=%1\tGroupId=%2\tSubjectId=%3").arg(lastSessionId(), lastGroupId(), lastSubjectId());
}

// Experiment 12 gives "12_" followed by the 32 hex digits of the hash.
QString ZTPTest::cacheName() const { return QStringLiteral("%1_%2").arg(_scriptName, _scriptHash); }
QString ZTPTest::stateFileName() const { return cacheName() + QStringLiteral(".json"); }

QString ZTPTest::cacheDirectory(const QString &cacheRoot) const
{
    return QDir(QDir(cacheRoot).absoluteFilePath(cacheName())).absolutePath();
}

// Only points at the script and reports whether it is there; unlike cacheComplete it leaves the
// download time alone.
bool ZTPTest::attachLocalScript(const QString &cacheRoot)
{
    _localScriptFI = QFileInfo(QDir(cacheDirectory(cacheRoot)).filePath(scriptFileName()));
    return localScriptExists();
}

// Stamps the download time only once the script is found, so a failed download keeps whatever time
// was there before.
bool ZTPTest::cacheComplete(const QString &cacheRoot)
{
    _localScriptFI = QFileInfo(QDir(cacheDirectory(cacheRoot)).filePath(scriptFileName()));
    _localScriptFI.refresh();
    if (!localScriptExists())
        return false;
    _downloaded = QDateTime::currentDateTime();
    return true;
}

// The removal is recursive, so it is refused when the folder resolves to the cache root, which
// holds the other tests' folders too, or when no script name tells this test's folder apart. Both
// paths are cleaned first so that different spellings of one folder compare equal.
bool ZTPTest::clearCache(const QString &cacheRoot)
{
    const QString folder = cacheDirectory(cacheRoot);
    if (QDir::cleanPath(folder) == QDir::cleanPath(QDir(cacheRoot).absolutePath()) || _scriptName.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to generate unique cache directory for ") + cacheName();
        return false;
    }
    // Cleared before the removal, so a folder that was only partly deleted does not still count as
    // downloaded.
    _downloaded = QDateTime();
    QString error;
    const bool removed = removeDirectoryTree(folder, error);
    if (!removed)
        emit warning(this, QStringLiteral("Failed to clear cached test files! Error: %1").arg(error));
    // Drops the cached file details; otherwise localScriptExists could go on reporting the deleted
    // script.
    _localScriptFI.refresh();
    return removed;
}

// Rebuilds the file name from the script name and hash, so it finds the file only in the folder
// that was given to save.
bool ZTPTest::deleteStateFile(const QString &folder)
{
    QString error;
    if (forceRemoveFile(QDir(folder).absoluteFilePath(stateFileName()), error))
        return true;
    emit warning(this, QStringLiteral("Failed to delete test state! Error: %1").arg(error));
    return false;
}

// Expects a freshly constructed object: keys missing from the file leave members as they are, and
// runs are appended to the history. A false result does not undo fields already read, so the
// object should then be discarded.
bool ZTPTest::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Failed to open ") + path + QStringLiteral("! Error: ") + file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = parseJsonText(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("Failed to parse ") + path + QStringLiteral("! Error: ")
                                    + parseError.errorString();
        return false;
    }
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("Empty document in ") + path;
        return false;
    }
    const QJsonObject json = document.object();
    // Leaves out untouched when the key is missing or not a string, so the member's earlier value
    // serves as the default.
    auto readText = [&json](const char *key, QString &out) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString())
            out = value.toString();
    };
    // Account 0 passes the launch link's check, so it loads as well.
    const QJsonValue account = json.value(QLatin1String("accountId"));
    if (account.isDouble() && account.toDouble() >= 0)
        _accountId = jsonToInt32(account);
    // Must be read before the experiment id is handled. deriveScriptNameAndUrl overwrites it for a
    // script-path id but keeps it for a numeric one, whose adopted file name would otherwise be
    // lost. The script name is derived again rather than read.
    readText("scriptUrl", _scriptUrl);
    readText("experimentName", _experimentName);
    const QJsonValue experiment = json.value(QLatin1String("experimentId"));
    if (experiment.isString()) {
        _experimentId = experiment.toString();
        deriveScriptNameAndUrl();
    } else {
        // A record with no experiment id can still load from its scriptPath, which then serves as
        // the id. A stored script URL or experiment name takes precedence over what the path would
        // give.
        QString scriptPath;
        readText("scriptPath", scriptPath);
        if (!scriptPath.isEmpty()) {
            _experimentId = scriptPath;
            if (_scriptUrl.isEmpty())
                _scriptUrl = scriptPath;
            if (_experimentName.isEmpty())
                _experimentName = baseNameOf(scriptPath);
            if (_scriptName.isEmpty())
                _scriptName = baseNameOf(scriptPath);
        }
    }
    for (const LaunchSetting &setting : kLaunchSettings)
        readText(setting.storedKey, _launch.*setting.field);
    // A launch link may leave its MonkeyMode out: that run was a person's.
    if (_launch.monkeyMode.isEmpty())
        _launch.monkeyMode = QStringLiteral("human");
    QString storedKey;
    readText("encryptionKey", storedKey);
    // A pass phrase that cannot be unprotected is cleared rather than left in an uncertain state,
    // and the record still loads without it.
    if (!storedKey.isEmpty() && !ProtectedText::unprotect(storedKey, _encryptionKey))
        _encryptionKey.clear();
    readText("finishPageSubjectId", _finishPageSubjectId);
    readText("finishPageGroupId", _finishPageGroupId);
    readText("finishPageSessionId", _finishPageSessionId);
    readText("scriptHash", _scriptHash);
    const QJsonValue style = json.value(QLatin1String("valueStyle"));
    // save writes the style as text, so only a string is accepted. Text that is not a number gives
    // 0, and so does anything outside 0 to 2: "2" stays 2, "7" becomes 0.
    if (style.isString())
        _valueStyle = style.toString().toInt();
    if (_valueStyle < 0 || _valueStyle > 2)
        _valueStyle = 0;
    QString downloaded;
    readText("downloaded", downloaded);
    if (!downloaded.isEmpty())
        _downloaded = QDateTime::fromString(downloaded, Qt::ISODate);
    const QJsonValue history = json.value(QLatin1String("runHistory"));
    if (history.isArray()) {
        // Unusable entries are skipped without failing the load. Appending keeps the file's order,
        // which save wrote newest first.
        for (const QJsonValue &entry : history.toArray()) {
            ZTPTestRun run;
            if (entry.isObject() && ZTPTestRun::fromJson(entry.toObject(), run))
                _runHistory.append(run);
        }
    }
    setObjectName(_experimentId);
    // The session id, hash, pass phrase and download time may be missing, but at least one usable
    // run is required. Either a script URL or an experiment id will do.
    const bool complete = _accountId >= 0 && (!_scriptUrl.isEmpty() || !_experimentId.isEmpty())
                       && !_experimentName.isEmpty() && !_launch.monkeyMode.isEmpty() && !_finishPageGroupId.isEmpty()
                       && !_finishPageSubjectId.isEmpty() && !_runHistory.isEmpty();
    if (!complete) {
        qWarning().noquote() << QStringLiteral("Incomplete / Invalid ZTPTest object loaded from ") + path;
        return false;
    }
    return true;
}

// The file name depends on the script name and hash alone, so saving again replaces the same
// record.
bool ZTPTest::save(const QString &folder)
{
    QJsonObject json;
    json.insert(QStringLiteral("accountId"), _accountId);
    json.insert(QStringLiteral("experimentName"), _experimentName);
    json.insert(QStringLiteral("scriptName"), _scriptName);
    json.insert(QStringLiteral("scriptUrl"), _scriptUrl);
    json.insert(QStringLiteral("experimentId"), _experimentId);
    for (const LaunchSetting &setting : kLaunchSettings)
        json.insert(QLatin1String(setting.storedKey), _launch.*setting.field);
    // The pass phrase is kept only in its protected form.
    json.insert(QStringLiteral("encryptionKey"),
                _encryptionKey.isEmpty() ? QString() : ProtectedText::protect(_encryptionKey));
    json.insert(QStringLiteral("finishPageSubjectId"), _finishPageSubjectId);
    json.insert(QStringLiteral("finishPageGroupId"), _finishPageGroupId);
    json.insert(QStringLiteral("finishPageSessionId"), _finishPageSessionId);
    json.insert(QStringLiteral("scriptHash"), _scriptHash);
    json.insert(QStringLiteral("valueStyle"), QString::number(_valueStyle));
    // Left out when the package is not downloaded; load then leaves the time invalid.
    if (_downloaded.isValid())
        json.insert(QStringLiteral("downloaded"), _downloaded.toString(Qt::ISODate));
    QJsonArray runs;
    for (const ZTPTestRun &run : _runHistory)
        runs.append(run.toJson());
    json.insert(QStringLiteral("runHistory"), runs);
    const QString path = QDir(folder).absoluteFilePath(stateFileName());
    QString error;
    // Written through a temporary and renamed, so a crash keeps the old record whole.
    if (!replaceFileDurably(path, QJsonDocument(json).toJson(QJsonDocument::Indented), true, error)) {
        qWarning().noquote() << QStringLiteral("Failed to save ") + stateFileName() + QStringLiteral("! Error: ") + error;
        return false;
    }
    return true;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int ZTPTest::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : _runHistory.size(); }
int ZTPTest::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 4; }

// Row 0 is the newest run. The cases must match the titles in headerData and the count in
// columnCount; the session id has no column.
QVariant ZTPTest::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= _runHistory.size())
        return QVariant();
    const ZTPTestRun &run = _runHistory.at(index.row());
    switch (index.column()) {
    case 0:
        return run.when().toString();
    case 1:
        return run.subjectId();
    case 2:
        return run.groupId();
    case 3:
        return run.version();
    default:
        return QVariant();
    }
}

QVariant ZTPTest::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const titles[] = {"Time", "Subject ID", "Group ID", "Version"};
    // The upper bound protects the array of four titles, so it has to change along with them.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    return QLatin1String(titles[section]);
}

// Removes at the same index each time because later rows move up: row 1 with count 2 turns a, b,
// c, d into a, d. No changed signal is sent. If the last run goes, a record saved in that state is
// refused by load.
bool ZTPTest::removeRows(int row, int count, const QModelIndex &parent)
{
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        if (row >= 0 && row < _runHistory.size())
            _runHistory.removeAt(row);
    }
    endRemoveRows();
    return true;
}

} // namespace zentrel
