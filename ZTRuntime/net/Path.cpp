/*
 * Sorts path texts into empty, local, http and https, takes them apart, joins them, and reads,
 * writes or looks up what they name. The number from getPathType decides the route: 1 goes to Qt's
 * file classes, 2 and 3 to the HTTP helpers or to QUrl. Splitting rests on two choices: the last
 * separator of either kind starts the name, and a name without an extension is taken as a folder.
 * Script loading runs in layers, from readScriptText through loadFile to readLocalFile or
 * loadFileHttp, and readScriptText then decrypts or decodes the bytes.
 */
#include "net/Path.h"

#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "script/ScriptText.h"
#include "model/ZTEngineTables.h"
#include "script/Util.h"
#include "platform/Computer.h"
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QDebug>

#include <limits>

namespace zentrel {
namespace Path {

namespace {

// Entries carry no dot, as getFileExtension returns none. The tables overlap: "zen" is legacy,
// encrypted and a script, "ztxc" is current, encrypted and a script. The tests below are therefore
// independent, and one answer does not rule out another.
const char *const kCurrentFormatExtensions[] = {"ztx", "ztxc", "ztdat", "ztdatc"};
const char *const kLegacyExtensions[] = {"zen", "exp", "dat"};
const char *const kEncryptedExtensions[] = {"zen", "ztxc", "ztdatc"};
const char *const kScriptExtensions[] = {"ztx", "ztxc", "exp", "zen"};

// N is deduced from the array, so a table can grow without a count to maintain.
template <size_t N>
bool isOneOf(const QString &extension, const char *const (&table)[N])
{
    for (const char *entry : table) {
        if (extension.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int lastSeparator(const QString &text)
{
    // A missing separator gives -1, so callers that add 1 start at 0 and keep the whole text.
    return qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
}

// Everything after the last separator (a URL's query and fragment included).
QString fileNamePart(const QString &text) { return text.mid(lastSeparator(text) + 1); }

// Only the path is lowered, and only on a service host; query and fragment keep their case. The
// path is read decoded and set in DecodedMode, so a literal "%" is not taken for an escape.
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
    const QFileInfo wanted(path);
    QDir folder(wanted.path());
    // The complete suffix narrows the listing: "list.v2.ztx" lists "*.v2.ztx". QDir matches name
    // filters without regard to case here, so "LIST.V2.ZTX" is still found.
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
    // With no match the path comes back as given, so the caller's open fails under the name that
    // was asked for.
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

// An empty text counts as local too.
bool isLocalPath(const QString &text) { return getPathType(text) <= 1; }

bool isFullPath(const QString &text)
{
    // A drive letter followed by a colon reads as a scheme, so "C:/x" is full here too.
    return !QUrl(text, QUrl::TolerantMode).isRelative() || !QFileInfo(text).isRelative();
}

bool isRelativePath(const QString &text) { return !isFullPath(text); }

bool hasExtension(const QString &text) { return !getFileExtension(text).isEmpty(); }

// Separators alone are no directory: "/a.ztx" leaves "/" and answers false, "data/a.ztx" leaves
// "data" and answers true. A bare "data" has no extension, so it is itself the directory.
bool hasDirectory(const QString &text)
{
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
    // The dot is sought in the last part only, so "run.1/list" has no extension. A trailing dot,
    // as in "list.", gives an empty extension, the same as none.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// "data/list" gives an empty name, because without an extension it is taken as a folder.
QString getFileName(const QString &text)
{
    return hasExtension(text) ? fileNamePart(text) : QString();
}

QString getBaseName(const QString &text)
{
    if (!hasExtension(text))
        return QString();
    const QString name = fileNamePart(text);
    // Only the last extension goes: "a.b.ztx" becomes "a.b".
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

// The separator stays: "data/a.ztx" gives "data/", "a.ztx" gives an empty text, and "data/list"
// comes back whole.
QString getLocalDirectory(const QString &text)
{
    return hasExtension(text) ? text.left(lastSeparator(text) + 1) : text;
}

QString getDirectory(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // The path must be full; a relative one is reported as a source error, while an empty one
    // returned quietly above.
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
    // The dot must follow the last slash to belong to a file name. "/a/b.ztx" is cut to "/a/", but
    // "/v1.2/run" stays whole, since its dot lies in a folder name.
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
    // A text without a file name yields the temporary folder itself.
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
    if (f.isEmpty())
        return QLatin1Char('/') + n;
    // Only a missing slash is added; doubled ones are not merged, so "a/" and "/b" give "a//b". An
    // empty folder, above, makes the name start at the root.
    if (f.endsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('/')))
        return f + n;
    return f + QLatin1Char('/') + n;
}

QString joinLocalPath(const QString &folder, const QString &name, const QString &extension)
{
    // QDir::filePath returns an absolute name unchanged, so the folder is then ignored. Otherwise
    // "a/b" with "../c" and "ztx" becomes "a/b/../c.ztx", and the cleaning below turns it into
    // "a/c.ztx".
    QString path = folder.isEmpty() ? name : QDir(folder).filePath(name);
    if (!extension.isEmpty())
        path += QLatin1Char('.') + extension;
    return QDir::cleanPath(toForwardSlashes(path));
}

QString resolvePath(const QString &reference, const QString &base)
{
    if (reference.isEmpty())
        return QString();
    // A full reference wins over the base. The base is otherwise treated as a folder, even when
    // its last part looks like a file name.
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
    // The separator already in use is repeated, and a backslash wins when both occur. A text with
    // neither, such as "data", stays as it is, since nothing shows which kind it uses.
    if (text.contains(QLatin1Char('\\'))) {
        if (!text.endsWith(QLatin1Char('\\')))
            text += QLatin1Char('\\');
    } else if (text.contains(QLatin1Char('/'))) {
        if (!text.endsWith(QLatin1Char('/')))
            text += QLatin1Char('/');
    }
}

// Characters are dropped, not replaced, so "a:b" and "ab" give the same name, and a text of such
// characters alone gives an empty one. Separators go too, so the result cannot name a subfolder.
QString removeInvalidFileNameChars(const QString &text)
{
    static const QString kInvalid = QStringLiteral("<>:\"/\\|?*");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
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
        if (!url.scheme().isEmpty())
            return withServicePathLowered(url);
    }
    // Already a file URL: taken as a path it would gain a second scheme ("file:file:///...").
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::TolerantMode);
        if (url.isValid() && url.isLocalFile())
            return url;
    }
    return QUrl::fromLocalFile(text);
}

QString toHttpUrl(const QString &text)
{
    return withServicePathLowered(QUrl(text, QUrl::TolerantMode)).toString();
}

// Gives different spellings of one file the same key. Local paths are resolved through links; web
// addresses are lowered as a whole, so two that differ only in case share a key.
QString fileIdentityKey(const QString &text)
{
    switch (getPathType(text)) {
    case 0:
        return QString();
    case 1: {
        // Cleaned as resolvePath does before anything is read.
        const QString cleaned = QDir::cleanPath(toForwardSlashes(text));
        // The same fallback as in readLocalFile, so that the key belongs to the file that would
        // really be read.
        const QString opened = QFileInfo::exists(cleaned) ? cleaned : caseInsensitiveMatch(cleaned);
        const QFileInfo info(opened);
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty for a file that does not exist; the cleaned absolute path
        // then serves as the key.
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    }
    default:
        return toHttpUrl(text).toLower();
    }
}

bool readLocalFile(QByteArray &bytes, const QString &path, qint64 byteLimit)
{
    bytes.clear();
    QFile file(QFileInfo::exists(path) ? path : caseInsensitiveMatch(path));
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    const qint64 size = file.size();
    // A limit of 0 or less means the whole file. With a limit of 100, a file of 4000 bytes gives
    // 100 and one of 40 gives 40.
    const qint64 count = (byteLimit > 0 && byteLimit < size) ? byteLimit : size;
    // A byte array holds less than 2 GiB; a larger read would come back empty, not failed.
    if (count > qint64(std::numeric_limits<int>::max()) - 64)
        return reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("size < maximum byte array size")),
                                 __LINE__, __FILE__);
    bytes = file.read(count);
    if (file.error() != QFileDevice::NoError) {
        // Bytes read before the error are dropped, so a failure never hands out part of a file.
        bytes.clear();
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    return true;
}

// User, password and flag matter only for a download. An empty path fails without any report, and
// the "Finished" message appears only after success.
bool loadFile(QByteArray &bytes, const QString &path, const QString &user, const QString &password,
              qint64 byteLimit, bool flag)
{
    bytes.clear();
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
        if (!loadFileHttp(bytes, path, user, password, byteLimit, flag))
            return false;
        reportScriptProgress(QStringLiteral("Finished downloading file"));
        return true;
    }
}

bool readScriptText(QString &text, const QString &path, const QString &passPhrase, const QString &user,
                    const QString &password)
{
    // Cleared first, so every return of false leaves the text empty.
    text.clear();
    const QString extension = getFileExtension(path);
    QByteArray bytes;
    if (!isEncryptedExtension(extension)) {
        if (!loadFile(bytes, path, user, password, 0, true)) {
            raiseError2(ErrUnableToOpenFileBecause, path, lastFileErrorText());
            return false;
        }
        // Current-format files are UTF-8; the older forms are tried in the system code page first.
        if (!decodeText(bytes, text, isCurrentFormatExtension(extension) ? 0 : 4))
            postWarningText(errorText(ErrNoValidEncoding).arg(path));
        return true;
    }
    if (!loadFile(bytes, path, user, password, 0, true)) {
        raiseError(ErrFileNotFound, path);
        return false;
    }
    QByteArray script;
    // An empty pass phrase stands for the default one. A wrong pass phrase raises its own error;
    // the Failed case raises none here and just returns false.
    switch (decryptScriptBytes(bytes, passPhrase.isEmpty() ? defaultEncryptionPassPhrase() : passPhrase,
                               script)) {
    case ScriptDecryption::Ok:
        text = QString::fromUtf8(script);
        return true;
    case ScriptDecryption::WrongPassPhrase:
        raiseError(ErrWrongPassword, path);
        return false;
    case ScriptDecryption::Failed:
        break;
    }
    return false;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty()) {
        setLastFileErrorText(QStringLiteral("No Path Specified."));
        return false;
    }
    // Empty contents are refused, so this cannot be used to empty a file. Both refusals only set
    // the last error text, while a failed replacement is reported.
    if (bytes.isEmpty()) {
        setLastFileErrorText(QStringLiteral("Empty Content."));
        return false;
    }
    // Through a temporary and a rename: a crash or a full disk leaves the old contents whole.
    QString error;
    if (!replaceFileDurably(path, bytes, false, error)) {
        reportFileFailure(path, error, __LINE__, __FILE__);
        return false;
    }
    return true;
}

bool appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    // QFile buffers, so a full disk may show only at the flush. Nothing is rolled back: after a
    // failure part of the bytes may already be in the file.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    return true;
}

bool makeDataDirectory(const QString &path)
{
    // A path with an extension stands for its folder, one without is the folder. A bare file name
    // leaves an empty text, which QDir takes as the current folder.
    const QString folder = getLocalDirectory(path);
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    postErrorText(QStringLiteral("Failed to create data output directory: '%1'").arg(folder));
    return false;
}

bool fileExists(const QString &path, const QString &user, const QString &password)
{
    switch (getPathType(path)) {
    case 0:
        return false;
    case 1: {
        if (QFileInfo(path).isFile())
            return true;
        const QFileInfo wanted(path);
        // The file name serves as a name filter, so another case or a wildcard such as "*.ztx" can
        // match. Folders are listed too, and one readable entry is enough.
        const QFileInfoList entries = QDir(wanted.path()).entryInfoList(
            QStringList(wanted.fileName()), QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.isReadable())
                return true;
        }
        return false;
    }
    default:
        return fileExistsHttp(path, user, password, false);
    }
}

bool pathExists(const QString &path, const QString &user, const QString &password)
{
    switch (getPathType(path)) {
    case 0:
        return false;
    case 1:
        // Files and folders both count, and the name is taken literally, without the filter search
        // of fileExists.
        return QFileInfo::exists(path);
    default:
        return fileExistsHttp(path, user, password, true);
    }
}

bool directoryExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool canCreateFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    // This must come before the open: WriteOnly would empty an existing file and remove() would
    // then delete it. An existing path therefore answers true without a test that it can be
    // written.
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

namespace {

// The patterns are plain endings, not wildcards: ".ztx" matches "A.ZTX". The visited set is shared
// by the whole recursion and holds canonical paths, so a folder reached by two routes is walked
// once.
void walkFolder(const QString &folder, const QStringList &patterns, QStringList &paths, QSet<QString> &visited)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A link back up the tree would otherwise be walked until the stack runs out.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    const QFileInfoList entries = QDir(canonical).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            walkFolder(entry.canonicalFilePath(), patterns, paths, visited);
            continue;
        }
        // A linked file is listed as its target, and the patterns are matched against the target's
        // name. A broken link has no canonical path and is skipped.
        const QString file = entry.canonicalFilePath();
        if (file.isEmpty() || paths.contains(file))
            continue;
        for (const QString &pattern : patterns) {
            if (file.endsWith(pattern, Qt::CaseInsensitive)) {
                paths << file;
                // One match is enough; going on would add the file again for a second matching
                // pattern.
                break;
            }
        }
    }
}

} // namespace

// Results are added to what the list already holds, so several folders can be gathered in one list
// without repeating a file.
void findFilesRecursive(const QString &folder, const QStringList &patterns, QStringList &paths)
{
    if (folder.isEmpty())
        return;
    QSet<QString> visited;
    walkFolder(folder, patterns, paths, visited);
}

bool isNulTerminated(const QByteArray &bytes) { return !bytes.isEmpty() && bytes.endsWith('\0'); }

// Codes below 400 pass, so a 304 counts as success while 404 and 500 do not.
bool isHttpSuccessStatus(int status) { return status < 400; }

QString defaultUserAgent()
{
    // The product part is read each time: a host may set the application's info after a first request.
    static const QString osName = Computer::osName();
    return QStringLiteral("Mozilla/5.0 (compatible; %1; %2)").arg(productNameAndVersion(), osName);
}

} // namespace Path
} // namespace zentrel
