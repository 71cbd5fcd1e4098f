/*
 * Holds the mode, version and URL schemes in one process-wide state object and derives names,
 * service URLs, run identity items and per-user folders. setApplicationInfo has to come first,
 * because the program name goes into temporary folder paths that are kept after their first
 * success. Folder requests pass through cached(), whose compute function may ask for the parent
 * folder in turn: pending files need pending, which needs local data. Tree removal continues past
 * failures and moves files that resist into the temporary folder, so it depends on the folder part
 * too.
 */
#include "app/Environment.h"

#include "model/BuildConstants.h"
#include "app/PrecisionTimer.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrel {

namespace {

// modeName is what host scripts see, programName goes into temporary folder names, and productName
// starts the text of productNameAndVersion.
struct ApplicationModeRow {
    const char *modeName;
    const char *programName;
    const char *productName;
};

const ApplicationModeRow kModes[] = {
    {"desktop", "ZentrelLab", "Zentrel"},
    {"activex", "ZentrelAx", "ZentrelAx"},
    {"mozilla", "npZentrel", "npZentrel"},
    {".net", "ZentrelNet", "ZentrelNet"},
    {"java", "ZentrelJava", "ZentrelJava"},
    {"player", "ZentrelPlayer", "ZentrelPlayer"},
};
static_assert(sizeof kModes / sizeof kModes[0] == PlayerApplication + 1, "a mode is its row");
// Serves while the mode is -1 or outside the table. Its program name is not empty, so folder names
// built from it keep a readable first part.
const ApplicationModeRow kUnknownMode = {"", "ZentrelUnknown", ""};

// Mode -1 means not set yet. The version starts as the built-in text, so applicationVersion() has
// an answer before setApplicationInfo runs.
struct EnvironmentState {
    int mode = -1;
    QString version = QString::fromLatin1(build::versionText);
    QString userAgent;
    QString schemeBase;
    QString scheme;
    QStringList schemes;
};

// Constructed on first use, so a caller that runs during static initialisation still finds it
// ready.
EnvironmentState &state()
{
    static EnvironmentState s;
    return s;
}

const ApplicationModeRow &modeRow()
{
    const int mode = state().mode;
    if (mode >= 0 && mode < int(sizeof kModes / sizeof kModes[0]))
        return kModes[mode];
    return kUnknownMode;
}

// A folder computed once on success; a failure caches nothing so the next call tries again.
struct CachedFolder {
    bool computed = false;
    QDir dir;
};

// Each folder function passes its own static cache. The path is computed into a local QDir, so on
// failure neither the cache nor out is changed.
bool cached(CachedFolder &cache, QDir &out, bool (*compute)(QDir &))
{
    if (!cache.computed) {
        QDir dir;
        if (!compute(dir))
            return false;
        cache.dir = dir;
        cache.computed = true;
    }
    out = cache.dir;
    return true;
}

bool makeFolder(const QString &path, QDir &out)
{
    // An empty path would make QDir mean the current directory, and that would then be used as the
    // data folder.
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return false;
    // Stored as an absolute path so that a later change of the working directory cannot move a
    // cached folder.
    out = QDir(dir.absolutePath());
    return true;
}

bool computeLocalData(QDir &dir) { return makeFolder(userDataFolderPath(), dir); }

// Without a generic cache location, a "cache" folder inside the local data folder takes its place.
bool computeCache(QDir &dir)
{
    if (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).isEmpty()) {
        QDir data;
        return localDataDirectory(data) && ensureSubdirectory(data, QStringLiteral("cache"), dir);
    }
    return makeFolder(userCacheFolderPath(), dir);
}

// Pending results hold participants' data and the run's identity: the folders are the user's only.
bool ownerOnly(const QDir &dir)
{
    // Also applied to a folder that already existed, so one left with wider permissions is
    // narrowed. If this fails, the folder request fails as a whole.
    return QFile::setPermissions(dir.absolutePath(),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool computePending(QDir &dir)
{
    QDir data;
    return localDataDirectory(data) && ensureSubdirectory(data, QStringLiteral("pending"), dir)
        && ownerOnly(dir);
}

// Going through pendingDirectory means the parent has been restricted to its owner before "files"
// is created in it.
bool computePendingFiles(QDir &dir)
{
    QDir pending;
    return pendingDirectory(pending) && ensureSubdirectory(pending, QStringLiteral("files"), dir)
        && ownerOnly(dir);
}

// In player mode, user id 1000 gets a folder named "ZentrelPlayer-1000"; the id keeps the users of
// one machine apart.
QString privateTempPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
        return QString();
    return base + QLatin1Char('/') + applicationProgramName() + QLatin1Char('-') + QString::number(::getuid());
}

// The temporary folder is shared by all users of the machine: the program's folder there is made
// per user, mode 0700, and refused when something else (a planted link, another owner, a folder
// others may enter) sits there.
bool computeTemp(QDir &dir)
{
    const QString path = privateTempPath();
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // mkdir sets the mode at the moment of creation. EEXIST is accepted because the checks below
    // judge whatever is there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a link, so a link fails the directory test. The mask 07777 includes
    // the sticky and set-id bits: mode 01700 is refused as well as 0755.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 07777) != 0700) {
        qWarning().noquote() << QStringLiteral("Refusing the temporary folder '%1': not a private folder of this user").arg(path);
        return false;
    }
    dir = QDir(path);
    return true;
}

// The fallback when the program's own folders cannot be had: a private mkdtemp folder, made once
// per process and removed with the application object, never the bare system temporary folder.
QDir fallbackTempDirectory()
{
    // The initialiser runs once, so every caller in the process gets the same folder.
    static const QString path = [] {
        const QString bases[] = {QDir::tempPath(), userDataFolderPath()};
        for (const QString &base : bases) {
            QDir().mkpath(base);
            // mkdtemp replaces the six X characters in place, so the pattern must be a writable
            // buffer and the final name is read back from it.
            QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + applicationProgramName()
                                                   + QStringLiteral("-XXXXXX"));
            if (::mkdtemp(pattern.data())) {
                const QString made = QFile::decodeName(pattern);
                // The routine runs when the application object is destroyed, long after this
                // initialiser has finished, so its call to fallbackTempDirectory() only reads the
                // stored path. Without an application object no removal is registered.
                if (QCoreApplication::instance())
                    qAddPostRoutine([] { QDir(fallbackTempDirectory()).removeRecursively(); });
                return made;
            }
        }
        // Nothing could be made: a path that is never created, so writes fail instead of landing
        // in a shared folder.
        return userDataFolderPath() + QStringLiteral("/unavailable-temp");
    }();
    return QDir(path);
}

// Linux's read-only mark of a folder is a missing owner-write or search bit: a folder of this
// user gets both back before its entries are removed. Other users' folders stay as they are.
void makeOwnFolderWritable(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return;
    // Only the missing owner bits are added: 0555 becomes 0755, and a folder that has both is left
    // alone.
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        ::chmod(native.constData(), (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
}

// Files that resist deletion are moved here, on the same filesystem only; never inside the tree
// being removed.
bool moveToGarbage(const QString &path, const QString &tree, int attempt)
{
    QDir temp;
    if (!tempDirectory(temp))
        return false;
    const QString garbage = temp.absoluteFilePath(QStringLiteral("garbage"));
    // The trailing slash makes the test stop at a folder boundary: a tree "/a/run" does not count
    // as the parent of "/a/run2/garbage".
    const QString treePrefix = QDir::cleanPath(QFileInfo(tree).absoluteFilePath()) + QLatin1Char('/');
    if ((garbage + QLatin1Char('/')).startsWith(treePrefix) || garbage == QDir::cleanPath(tree))
        return false;
    if (!QDir().mkpath(garbage))
        return false;
    // "data.csv" on attempt 2 becomes "WTF_data.csv_2.ztgarbage", so each retry aims at another
    // name.
    const QString target = garbage + QLatin1Char('/')
                         + QStringLiteral("WTF_%1_%2.ztgarbage").arg(QFileInfo(path).fileName()).arg(attempt);
    // rename(2) and not QFile::rename: a copy to another filesystem would leave the file in place.
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0;
}

bool removeWithWriteRetry(const QString &path, QString *errorText = nullptr)
{
    QFile file(path);
    if (file.remove())
        return true;
    const QFileDevice::Permissions perms = file.permissions();
    // Links are left out because changing permissions through a link would change its target.
    if (!QFileInfo(path).isSymLink() && !(perms & QFileDevice::WriteOwner)) {
        file.setPermissions(perms | QFileDevice::WriteOwner);
        if (file.remove())
            return true;
    }
    if (errorText)
        *errorText = file.errorString();
    return false;
}

// Works depth first. root stays the topmost folder through the recursion, since moveToGarbage must
// keep clear of the whole tree and not just of the current subfolder. Texts are added to error,
// which is not cleared here.
bool removeTree(const QString &folder, const QString &root, QString &error)
{
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        // A link is removed as itself; its target is never entered.
        QString text;
        if (removeWithWriteRetry(folder, &text))
            return true;
        appendErrorLine(error, text);
        return false;
    }
    const QDir dir(folder);
    if (!dir.exists())
        return true;
    // Deleting an entry needs write and search permission on the folder that holds it, so this
    // comes before the entries are handled.
    makeOwnFolderWritable(dir.absolutePath());
    bool allRemoved = true;
    // Hidden and System bring in dot files and broken links; left unlisted, they would make the
    // final rmdir fail.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        // A link to a folder also answers isDir(), so the link test keeps it out of the recursion
        // and it is deleted like a file.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!removeTree(path, root, error))
                allRemoved = false;
            continue;
        }
        if (!entry.exists() && !entry.isSymLink())
            continue;
        QString text;
        if (removeWithWriteRetry(path, &text))
            continue;
        // The text is recorded before the move is tried, so the function can return true with a
        // non-empty error when the file was moved aside.
        appendErrorLine(error, text);
        bool moved = false;
        for (int attempt = 1; attempt <= 6 && !moved && QFileInfo(path).exists(); ++attempt)
            moved = moveToGarbage(path, root, attempt);
        if (!moved)
            allRemoved = false;
    }
    // rmdir takes only an empty folder, so it is not tried while something is known to remain.
    if (!allRemoved)
        return false;
    return QDir().rmdir(dir.absolutePath());
}

} // namespace

// Mode 0 with version "6.2.1" gives the base "zentrellab" and the scheme "zentrellab6"; the
// accepted schemes are these two plus "zentrellab60", "zentrellab61" and "zentrellab62". Schemes
// are appended to the list without clearing it, so call this once per process.
bool setApplicationInfo(int mode, const QString &versionText)
{
    EnvironmentState &s = state();
    s.mode = mode;
    s.version = versionText;
    const QStringList parts = versionText.split(QLatin1Char('.'));
    const QString major = parts.value(0);
    bool ok = false;
    // A version without a numeric second part counts as minor 0, which still adds one scheme
    // ending in 0.
    int minor = parts.value(1).toInt(&ok);
    if (!ok)
        minor = 0;
    s.schemeBase = mode == DesktopApplication ? QStringLiteral("zentrellab") : QStringLiteral("zentrel");
    s.scheme = s.schemeBase + major;
    s.schemes << s.schemeBase << s.scheme;
    for (int i = 0; i <= minor; ++i)
        s.schemes << s.scheme + QString::number(i);
    return true;
}

int applicationMode() { return state().mode; }
bool isDesktopMode() { return state().mode == DesktopApplication; }
// Relies on the enum values 1 to 5 being contiguous. Player mode is a web mode too, and the unset
// mode -1 is neither web nor desktop.
bool isWebMode() { return state().mode >= ActiveXApplication && state().mode <= PlayerApplication; }
bool isPlayerMode() { return state().mode == PlayerApplication; }
QString applicationModeName() { return QLatin1String(modeRow().modeName); }
QString applicationProgramName() { return QLatin1String(modeRow().programName); }
QString applicationVersion() { return state().version; }
QString buildNumber() { return QString::fromLatin1(build::buildText); }
QString releaseDate() { return build::releaseDate(); }
QString releaseTime() { return build::releaseTime(); }
int majorVersion() { return build::majorVersion; }
QString userAgent() { return state().userAgent; }
void setUserAgent(const QString &text) { state().userAgent = text; }

QString productNameAndVersion()
{
    return QStringLiteral("%1/%2").arg(QLatin1String(modeRow().productName), applicationVersion());
}

QString hostScriptObjectText()
{
    // The five texts are passed to one arg() call, which fills all markers in a single pass, so a
    // percent sign inside a value is not taken for a marker.
    return QStringLiteral("var zentrelHost = { version: '%1', build: '%2', releasedate: '%3', "
                          "releasetime: '%4', applicationmode: '%5' };")
        .arg(applicationVersion(), buildNumber(), releaseDate(), releaseTime(), applicationModeName());
}

QString urlSchemeBase() { return state().schemeBase; }
bool isApplicationUrlScheme(const QString &scheme) { return state().schemes.contains(scheme); }
QStringList applicationUrlSchemes() { return state().schemes; }

bool isServiceHost(const QString &host)
{
    const QStringList domains =
        settingValue(SettingKey::ServiceDomains).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString domain : domains) {
        domain = domain.trimmed();
        // An empty entry has to be skipped: the suffix test would otherwise look for a lone dot
        // and accept any host ending in one.
        if (domain.isEmpty())
            continue;
        // The dot in front makes the suffix match whole labels: for the domain "lab.test",
        // "a.lab.test" matches and "mylab.test" does not. The comparison is case-sensitive.
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

QString serviceApiKey(const QString &host)
{
    const QString lab = settingValue(SettingKey::LabServiceHost).toString();
    // The emptiness test keeps an empty host from matching a lab host that is not set.
    if (!lab.isEmpty() && host == lab)
        return settingValue(SettingKey::LabServiceApiKey).toString();
    return settingValue(SettingKey::ServiceApiKey).toString();
}

QUrl makeHttpsUrl(const QString &path, const QString &host)
{
    if (host.isEmpty())
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // "host:port" names a server on another port (a bracketed IPv6 address may carry one too).
    QString name = host;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    // A single colon separates a port, as in "server:8443". An IPv6 address has several, so it is
    // split only when the last colon directly follows the closing bracket.
    if ((colon > 0 && host.indexOf(QLatin1Char(':')) == colon) || (colon > 0 && host.startsWith(QLatin1Char('['))
                                                                  && host.at(colon - 1) == QLatin1Char(']'))) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        // With a port that is not a number from 1 to 65535, name keeps the whole host text and no
        // port is set.
        if (ok && port > 0 && port < 65536) {
            name = host.left(colon);
            url.setPort(port);
        }
    }
    url.setHost(name, QUrl::DecodedMode);
    // A URL that has a host needs a path starting with a slash; QUrl treats it as invalid
    // otherwise.
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    return url;
}

namespace {
// The one list of identity items, so the JSON and the query form carry the same names. The
// timestamp is taken at the call, in UTC, and therefore differs between two calls.
template <typename Add>
void forEachRunIdentityItem(int accountId, const QString &experimentId, const QString &groupId,
                            const QString &subjectId, const QString &sessionId, Add add)
{
    add(QStringLiteral("accountid"), QString::number(accountId));
    add(QStringLiteral("experimentid"), experimentId);
    add(QStringLiteral("ztversion"), applicationVersion());
    add(QStringLiteral("groupid"), groupId);
    add(QStringLiteral("subjectid"), subjectId);
    add(QStringLiteral("sessionid"), sessionId);
    add(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}
} // namespace

// insert replaces a value already stored under the same name, whereas the query form below adds a
// second item beside it.
void makeRunIdentityJson(QJsonObject &json, int accountId, const QString &experimentId,
                         const QString &groupId, const QString &subjectId, const QString &sessionId)
{
    forEachRunIdentityItem(accountId, experimentId, groupId, subjectId, sessionId,
                           [&](const QString &name, const QString &value) { json.insert(name, value); });
}

void addRunIdentityItems(QUrlQuery &query, int accountId, const QString &experimentId,
                         const QString &groupId, const QString &subjectId, const QString &sessionId)
{
    forEachRunIdentityItem(accountId, experimentId, groupId, subjectId, sessionId,
                           [&](const QString &name, const QString &value) { query.addQueryItem(name, value); });
}

bool localDataDirectory(QDir &dir)
{
    static CachedFolder cache;
    return cached(cache, dir, computeLocalData);
}

bool cacheDirectory(QDir &dir)
{
    static CachedFolder cache;
    return cached(cache, dir, computeCache);
}

QDir cacheDirectoryOrSystemTemp()
{
    QDir dir;
    return cacheDirectory(dir) ? dir : fallbackTempDirectory();
}

bool pendingDirectory(QDir &dir)
{
    static CachedFolder cache;
    return cached(cache, dir, computePending);
}

bool pendingFilesDirectory(QDir &dir)
{
    static CachedFolder cache;
    return cached(cache, dir, computePendingFiles);
}

// A failure is not remembered, so each call after a refusal checks the folder again and logs the
// warning again.
bool tempDirectory(QDir &dir)
{
    static CachedFolder cache;
    return cached(cache, dir, computeTemp);
}

// The result can change within a process: after a failure the fallback is returned, and once
// tempDirectory succeeds its folder is. Keep the returned QDir when several steps must use the
// same folder.
QDir tempDirectoryOrSystemTemp()
{
    QDir dir;
    return tempDirectory(dir) ? dir : fallbackTempDirectory();
}

bool ensureSubdirectory(const QDir &folder, const QString &name, QDir &out)
{
    QDir dir(folder);
    if (!dir.exists(name) && !dir.mkpath(name))
        return false;
    // exists() is also true for a plain file of that name; cd() then fails and out stays
    // unchanged.
    if (!dir.cd(name))
        return false;
    out = dir;
    return true;
}

void appendErrorLine(QString &accumulated, const QString &line)
{
    if (accumulated.isEmpty())
        accumulated = line;
    else
        accumulated += QLatin1Char('\n') + line;
}

bool forceRemoveFile(const QString &path, QString &error)
{
    error.clear();
    QFile file(path);
    // exists() follows links and reports a broken link as missing, so the link test comes first. A
    // file that is not there counts as removed.
    if (!QFileInfo(path).isSymLink() && !file.exists())
        return true;
    return removeWithWriteRetry(path, &error);
}

// The folder is its own root here. error is added to, so one string can collect several removals;
// forceRemoveFile clears its string instead.
bool removeDirectoryTree(const QString &folder, QString &error) { return removeTree(folder, folder, error); }

bool clearTempDirectory()
{
    QDir dir;
    // Without a usable temporary folder there is nothing to clear, which counts as success.
    if (!tempDirectory(dir))
        return true;
    bool ok = true;
    // The tree removal and not QDir::removeRecursively: a link to a folder is removed as a link,
    // never emptied through. The "garbage" folder of moved-aside files goes with the rest.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString error;
        // When the entry is "garbage" itself, moveToGarbage declines to move files within it, so a
        // file that still resists makes the result false.
        if (!removeDirectoryTree(entry.absoluteFilePath(), error))
            ok = false;
    }
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files)) {
        if (!QFile::remove(entry.absoluteFilePath()))
            ok = false;
    }
    return ok;
}

QString fileNameOf(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("http"))) {
        const QUrl url(pathOrUrl);
        // Only the URL's path is used, decoded: "/a/b%20c.txt" followed by a query gives "b
        // c.txt".
        if (url.isValid())
            return QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    }
    return QFileInfo(pathOrUrl).fileName();
}

QString baseNameOf(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("http"))) {
        const QUrl url(pathOrUrl);
        if (url.isValid())
            return QFileInfo(url.fileName(QUrl::FullyDecoded)).baseName();
    }
    return QFileInfo(pathOrUrl).baseName();
}

bool getEnvironmentVariable(const char *name, QString &value)
{
    // An unset variable and an empty one look the same to the caller: value is emptied and the
    // result is false.
    value = QString::fromLocal8Bit(qgetenv(name));
    return !value.isEmpty();
}

QString hresultText(qint32 code)
{
    if (code >= 0)
        return QString();
    // No system message table here: the two fall-backs carry the information.
    const quint32 u = quint32(code);
    // 0x80040205 gives 5 and reads "IDispatch error #5". 0x80040200 gives 0 and falls through to
    // the hexadecimal text. Codes of zero or above mean success and have returned an empty string
    // already.
    if (u >= 0x80040200u && u <= 0x8004FFFFu) {
        const int n = int(u & 0xFFFFu) - 0x200;
        if (n != 0)
            return QStringLiteral("IDispatch error #%1").arg(n);
    }
    return QStringLiteral("Unknown error 0x%1").arg(u, 8, 16, QLatin1Char('0'));
}

QString concatLatin1(const char *text, const QString &string) { return QLatin1String(text) + string; }

qint64 currentEventTime() { return eventTimeOf(PrecisionTimer::counter()); }

// The counter is in nanoseconds; the division drops the started millisecond, so 2500000 gives 2.
qint64 eventTimeOf(qint64 counter) { return counter / 1000000; }

bool notifyLaunchLink(bool) { return false; }

} // namespace zentrel
