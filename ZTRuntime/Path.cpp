/*
 * Handles local paths and http/https URLs through one set of functions, with getPathType choosing
 * the branch wherever the two differ. The tests on a file's kind rest on getFileExtension, which
 * looks only behind the last separator. Script text flows from readScriptText through loadFile to
 * a local read or a download, and is then decoded or decrypted. A failed read or download leaves
 * its reason in the shared last file error, so a caller must fetch it before the next file
 * operation.
 */
#include "Path.h"

#include "Encryption.h"
#include "Environment.h"
#include "ErrorTable.h"
#include "Notification.h"
#include "Script.h"
#include "ScriptText.h"
#include "ZTEngineTables.h"
#include "Util.h"
#include "qt/ZTNetwork.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>
#include <QDebug>

#include <limits>

namespace zentrel {
namespace Path {

namespace {

// The tables overlap on purpose of lookup: "ztxc" is both current-format and encrypted, "zen" both
// legacy and encrypted. Entries carry no dot, as getFileExtension returns none.
const char *const kCurrentFormatExtensions[] = {"ztx", "ztxc", "ztdat", "ztdatc"};
const char *const kLegacyExtensions[] = {"zen", "exp", "dat"};
const char *const kEncryptedExtensions[] = {"zen", "ztxc", "ztdatc"};
const char *const kScriptExtensions[] = {"ztx", "ztxc", "exp", "zen"};

// N is deduced from the array, so a table can grow without a count to update. The whole extension
// must match: "ZTX" finds "ztx", while an empty extension finds nothing.
template <size_t N>
bool isOneOf(const QString &extension, const char *const (&table)[N])
{
    for (const char *entry : table) {
        if (extension.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives -1 when there is no separator. Callers add 1, so "a.ztx" then starts at 0: the name is the
// whole text and the folder part is empty.
int lastSeparator(const QString &text)
{
    return qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
}

// Everything after the last separator (a URL's query and fragment included).
QString fileNamePart(const QString &text) { return text.mid(lastSeparator(text) + 1); }

// Lowers only the path, and only for hosts that isServiceHost accepts; other servers may tell
// upper from lower case. The query is left as it was.
QUrl withServicePathLowered(QUrl url)
{
    if (url.scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive)
        && isServiceHost(url.host(QUrl::FullyDecoded)))
        url.setPath(url.path(QUrl::FullyDecoded).toLower(), QUrl::DecodedMode);
    return url;
}

// A local file whose name differs only in case, searched in the path's folder.
QString caseInsensitiveMatch(const QString &path)
{
    // Only the file name is matched without case; the folder must be spelled as it is on disk.
    // Without a match the path comes back unchanged, so the caller's open fails under the name
    // that was asked for.
    const QFileInfo wanted(path);
    QDir folder(wanted.path());
    // The complete suffix starts at the first dot, so "a.tar.gz" narrows the listing to
    // "*.tar.gz". A name without a dot leaves the filters empty and lists every readable file.
    const QString completeSuffix = wanted.completeSuffix();
    QStringList filters;
    if (!completeSuffix.isEmpty())
        filters << QStringLiteral("*.%1").arg(completeSuffix);
    const QFileInfoList entries =
        folder.entryInfoList(filters, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(wanted.fileName(), Qt::CaseInsensitive) == 0 && entry.isReadable())
            return entry.filePath();
    }
    return path;
}

} // namespace

int getPathType(const QString &text)
{
    if (text.isEmpty())
        return 0;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return 2;
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return 3;
    return 1;
}

// An empty text has type 0 and so counts as local too.
bool isLocalPath(const QString &text) { return getPathType(text) <= 1; }

bool isFullPath(const QString &text)
{
    // A drive letter followed by a colon reads as a scheme, so "C:/x" is full here too.
    return !QUrl(text, QUrl::TolerantMode).isRelative() || !QFileInfo(text).isRelative();
}

bool isRelativePath(const QString &text) { return !isFullPath(text); }

bool hasExtension(const QString &text) { return !getFileExtension(text).isEmpty(); }

bool hasDirectory(const QString &text)
{
    // A text without an extension is taken as a folder, so "data" has a directory. Separators
    // alone do not count: "/a.txt" leaves "/" and then nothing, while "a/b.txt" leaves "a".
    QString folder = getLocalDirectory(text);
    folder.remove(QLatin1Char('/'));
    folder.remove(QLatin1Char('\\'));
    return !folder.isEmpty();
}

bool isCurrentFormatExtension(const QString &extension) { return isOneOf(extension, kCurrentFormatExtensions); }
bool isCurrentFormatFile(const QString &path) { return isCurrentFormatExtension(getFileExtension(path)); }
bool isLegacyExtension(const QString &extension) { return isOneOf(extension, kLegacyExtensions); }
bool isLegacyFile(const QString &path) { return isLegacyExtension(getFileExtension(path)); }
bool isEncryptedExtension(const QString &extension) { return isOneOf(extension, kEncryptedExtensions); }
bool isEncryptedFile(const QString &path) { return isEncryptedExtension(getFileExtension(path)); }
bool isScriptExtension(const QString &extension) { return isOneOf(extension, kScriptExtensions); }
bool isScriptFile(const QString &path) { return isScriptExtension(getFileExtension(path)); }

QString getFileExtension(const QString &text)
{
    const QString name = fileNamePart(text);
    // The dot is sought in the name alone, so "a.b/c" has no extension. "x.tar.gz" gives "gz", and
    // a name ending in a dot gives an empty extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString getFileName(const QString &text)
{
    // A last part without an extension is read as a folder, so "data/run" has no file name.
    return hasExtension(text) ? fileNamePart(text) : QString();
}

QString getBaseName(const QString &text)
{
    if (!hasExtension(text))
        return QString();
    const QString name = fileNamePart(text);
    // Cuts at the last dot: "a.b.txt" gives "a.b".
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

QString getLocalDirectory(const QString &text)
{
    // "data/run.ztx" gives "data/" with its separator kept, while "data/run" is taken for a folder
    // and returned whole.
    return hasExtension(text) ? text.left(lastSeparator(text) + 1) : text;
}

QString getDirectory(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // A relative text is reported as an error and gives an empty folder; callers resolve it first.
    if (!isFullPath(text)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("fIsFullPath")), __LINE__, __FILE__);
        return QString();
    }
    if (getPathType(text) == 1)
        return getLocalDirectory(text);
    QUrl url(text, QUrl::TolerantMode);
    QString path = url.path(QUrl::FullyDecoded);
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // The last segment is cut only when a dot follows the last slash: "/a/b.ztx" becomes "/a/",
    // but "/a.b/c" stays. The query and fragment are dropped in both cases.
    if (slash >= 0 && slash < dot) {
        path.truncate(slash + 1);
        url.setPath(path, QUrl::DecodedMode);
    }
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString toTempFilePath(const QString &text)
{
    const QDir folder = tempDirectoryOrSystemTemp();
    const QString name = getFileName(text);
    // A text that names no file gives the temporary folder itself.
    return name.isEmpty() ? folder.path() : folder.filePath(name);
}

QString toForwardSlashes(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString joinPath(const QString &folder, const QString &name)
{
    const QString f = toForwardSlashes(folder);
    const QString n = toForwardSlashes(name);
    // An empty folder yields a rooted name, "a" becoming "/a", whereas joinLocalPath leaves the
    // name relative.
    if (f.isEmpty())
        return QLatin1Char('/') + n;
    if (f.endsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('/')))
        return f + n;
    return f + QLatin1Char('/') + n;
}

QString joinLocalPath(const QString &folder, const QString &name, const QString &extension)
{
    // QDir::filePath returns an absolute name unchanged, so such a name overrides the folder.
    QString path = folder.isEmpty() ? name : QDir(folder).filePath(name);
    if (!extension.isEmpty())
        path += QLatin1Char('.') + extension;
    // Slashes are turned first because cleanPath does not treat a backslash as a separator on
    // every platform. "a/../b" then becomes "b".
    return QDir::cleanPath(toForwardSlashes(path));
}

// A full reference wins over the base, and an empty one gives an empty result rather than the
// base. Local results are cleaned; a full URL is returned untouched.
QString resolvePath(const QString &reference, const QString &base)
{
    if (reference.isEmpty())
        return QString();
    if (isFullPath(reference))
        return getPathType(reference) == 1 ? QDir::cleanPath(toForwardSlashes(reference)) : reference;
    if (base.isEmpty())
        return joinLocalPath(QDir::currentPath(), reference);
    if (getPathType(base) == 1)
        return joinLocalPath(base, reference);
    // URLs are joined as they stand: ".." segments are left to the server.
    QString result = base;
    ensureTrailingSeparator(result);
    return result + toForwardSlashes(reference);
}

void ensureTrailingSeparator(QString &text)
{
    // The text's own separator decides, with the backslash winning when both occur. A text with
    // neither, such as "data", is left alone.
    if (text.contains(QLatin1Char('\\'))) {
        if (!text.endsWith(QLatin1Char('\\')))
            text += QLatin1Char('\\');
    } else if (text.contains(QLatin1Char('/'))) {
        if (!text.endsWith(QLatin1Char('/')))
            text += QLatin1Char('/');
    }
}

QString removeInvalidFileNameChars(const QString &text)
{
    static const QString kInvalid = QStringLiteral("<>:\"/\\|?*");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Characters are dropped, not replaced, so "a:b" and "ab" give the same name.
        if (!kInvalid.contains(c))
            result += c;
    }
    return result;
}

QUrl toUrl(const QString &text)
{
    if (text.isEmpty())
        return QUrl();
    if (getPathType(text) >= 2) {
        const QUrl url(text, QUrl::TolerantMode);
        // A text that QUrl cannot parse has no scheme and falls through to the local form.
        if (!url.scheme().isEmpty())
            return withServicePathLowered(url);
    }
    return QUrl::fromLocalFile(text);
}

QString toHttpUrl(const QString &text)
{
    return withServicePathLowered(QUrl(text, QUrl::TolerantMode)).toString();
}

QString fileIdentityKey(const QString &text)
{
    switch (getPathType(text)) {
    case 0:
        return QString();
    case 1: {
        // Cleaned as resolvePath does before anything is read.
        const QString cleaned = QDir::cleanPath(toForwardSlashes(text));
        // Makes the same choice as readLocalFile: the exact name first, then one differing in
        // case. The two must change together, or the key would stand for another file than the one
        // read.
        const QString opened = QFileInfo::exists(cleaned) ? cleaned : caseInsensitiveMatch(cleaned);
        const QFileInfo info(opened);
        // Empty when the file does not exist, hence the absolute path as the fallback.
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    }
    default:
        return toHttpUrl(text).toLower();
    }
}

bool readLocalFile(QByteArray &bytes, const QString &path, qint64 byteLimit)
{
    // Cleared first, so a failed read does not leave the caller with earlier content.
    bytes.clear();
    QFile file(QFileInfo::exists(path) ? path : caseInsensitiveMatch(path));
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    const qint64 size = file.size();
    // The smaller of limit and size: a limit of 100 on a 40-byte file reads 40. The size check
    // that follows uses this count, so a huge file can still be read in part.
    const qint64 count = (byteLimit > 0 && byteLimit < size) ? byteLimit : size;
    // A byte array holds less than 2 GiB; a larger read would come back empty, not failed.
    if (count > qint64(std::numeric_limits<int>::max()) - 64)
        return reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("size < maximum byte array size")),
                                 __LINE__, __FILE__);
    bytes = file.read(count);
    // A failed read also returns an empty array; the error state is what tells it from an empty
    // file.
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    return true;
}

namespace {

// Scripts and their includes are read before anything runs, so the download is waited for.
bool downloadFile(QByteArray &bytes, const QString &url, qint64 byteLimit)
{
    ZTNetwork *network = ZTNetwork::create();
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The event loop below has no time limit of its own; this one, in milliseconds, is what bounds
    // a stalled transfer.
    request.setTransferTimeout(60000);
    bool finished = false;
    bool received = false;
    QString error;
    QEventLoop loop;
    // Sets the flag as well as quitting, because a handler may run inside downloadAsync before the
    // loop starts. Quitting a loop that is not running does nothing, and exec would then wait for
    // an end already past.
    const auto end = [&] {
        finished = true;
        loop.quit();
    };
    // The handlers hold references to this function's locals, so it must not return while one of
    // them can still be called.
    const ZTNetworkPendingStateRef state = network->downloadAsync(
        request,
        [&](const QByteArray &body, const ZTNetwork::DoneHandler &done) {
            // The limit trims the body after it has arrived; it does not shorten the download.
            // Taking the minimum before the cast keeps the value within an int.
            bytes = byteLimit > 0 ? body.left(int(qMin<qint64>(byteLimit, body.size()))) : body;
            received = true;
            done(true);
            end();
        },
        [&](QNetworkReply *, const QString &text) {
            error = text;
            end();
        });
    // A null state means there is nothing to wait for. User input is held back while waiting, so a
    // click cannot start other work in the middle of a load.
    if (state && !finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!received) {
        bytes.clear();
        setLastFileErrorText(error);
        return false;
    }
    return true;
}

} // namespace

bool loadFile(QByteArray &bytes, const QString &path, const QString &user, const QString &password,
              qint64 byteLimit, bool flag)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    Q_UNUSED(flag);
    bytes.clear();
    // The finishing message is sent only after a successful read, so a progress display can stay
    // on the starting one after a failure.
    switch (getPathType(path)) {
    case 0:
        return false;
    case 1:
        reportScriptProgress(QStringLiteral("Reading file"));
        if (!readLocalFile(bytes, path, byteLimit))
            return false;
        reportScriptProgress(QStringLiteral("Finished reading file"));
        return true;
    default:
        reportScriptProgress(QStringLiteral("Downloading file"));
        if (!downloadFile(bytes, path, byteLimit))
            return false;
        reportScriptProgress(QStringLiteral("Finished downloading file"));
        return true;
    }
}

bool readScriptText(QString &text, const QString &path, const QString &passPhrase, const QString &user,
                    const QString &password)
{
    text.clear();
    // The extension alone decides whether the bytes are decrypted; the content is not examined.
    const QString extension = getFileExtension(path);
    QByteArray bytes;
    if (!isEncryptedExtension(extension)) {
        if (!loadFile(bytes, path, user, password, 0, true)) {
            raiseError2(16, path, lastFileErrorText());
            return false;
        }
        // Current-format files are UTF-8; the older forms are tried in the system code page first.
        if (!decodeText(bytes, text, isCurrentFormatExtension(extension) ? 0 : 4))
            postWarningText(errorText(83).arg(path));
        // Trouble in decoding brings only a warning, and the read still counts as a success.
        return true;
    }
    if (!loadFile(bytes, path, user, password, 0, true)) {
        raiseError(70, path);
        return false;
    }
    QByteArray script;
    // An empty pass phrase selects the default one, so callers without their own can pass an empty
    // string.
    switch (decryptScriptBytes(bytes, passPhrase.isEmpty() ? defaultEncryptionPassPhrase() : passPhrase,
                               script)) {
    case ScriptDecryption::Ok:
        // Decrypted text is taken as UTF-8 whatever the extension; the code page fallback is for
        // plain files.
        text = QString::fromUtf8(script);
        return true;
    case ScriptDecryption::WrongPassPhrase:
        raiseError(69, path);
        return false;
    case ScriptDecryption::Failed:
        break;
    }
    return false;
}

bool getDocumentsFolder(QString &folder)
{
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A fresh account may not have the folder yet.
    return !folder.isEmpty() && QDir().mkpath(folder);
}

QString toLocalDataPath(const QString &path)
{
    // Unlike toTempFilePath, this keeps a name without an extension: "data/run" gives "run" in the
    // temporary folder.
    return joinLocalPath(tempDirectoryOrSystemTemp().path(), QFileInfo(path).fileName());
}

bool postFileHttp(const QUrl &url, QByteArray &reply, const QString &, const QByteArray &, const QString &,
                  const QStringList &)
{
    reply.clear();
    setLastFileErrorText(QStringLiteral("No HTTP client (Error code: 0)"));
    qWarning().noquote() << QStringLiteral("postFileHttp path=%1 error=%2")
                                .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), lastFileErrorText());
    return false;
}

bool makeDataDirectory(const QString &folder)
{
    // A plain file of this name is no folder to QDir, so mkpath is tried, fails and leads to the
    // error below.
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    postErrorText(QStringLiteral("Failed to create data output directory: '%1'").arg(folder));
    return false;
}

namespace {

void findFilesIn(const QString &folder, const QStringList &suffixes, QStringList &out, QSet<QString> &visited)
{
    // Empty for a folder that does not exist, which then adds nothing.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A link back up the tree would otherwise be walked for ever.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    // Marked before descending, so that a link met further down finds its ancestor already
    // visited.
    visited.insert(canonical);
    const QFileInfoList entries =
        QDir(canonical).entryInfoList(QDir::AllEntries | QDir::Drives | QDir::NoDotAndDotDot | QDir::System,
                                      QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            findFilesIn(entry.canonicalFilePath(), suffixes, out, visited);
            continue;
        }
        // The suffix is tested on the link's target, not on its own name: a link "a.txt" to
        // "b.dat" is found under ".dat".
        const QString path = entry.canonicalFilePath();
        // A broken link has no canonical path and is skipped.
        if (path.isEmpty())
            continue;
        for (const QString &suffix : suffixes) {
            // The list check keeps a file single when two suffixes fit it, when several links lead
            // to it, or when the caller's list already holds it.
            if (path.endsWith(suffix, Qt::CaseInsensitive) && !out.contains(path))
                out.append(path);
        }
    }
}

} // namespace

void findFilesRecursive(const QString &folder, const QStringList &suffixes, QStringList &out)
{
    if (folder.isEmpty())
        return;
    // The visited set lasts for one call, while out is appended to, so several folders can be
    // gathered into one list.
    QSet<QString> visited;
    findFilesIn(folder, suffixes, out, visited);
}

} // namespace Path
} // namespace zentrel
