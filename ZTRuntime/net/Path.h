// File references: a text naming a local file or an http/https URL, split, classified,
// resolved against a base and read, written and tested the same way for both. The last file or
// HTTP error is lastFileErrorText (Util.h).
#pragma once

#include "script/Util.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zentrel {
namespace Path {

// 0 empty, 1 local (any scheme but http and https), 2 "http://", 3 "https://" (without case).
int getPathType(const QString &text);
bool isLocalPath(const QString &text);
bool isFullPath(const QString &text);
bool isRelativePath(const QString &text);
bool hasExtension(const QString &text);
bool hasDirectory(const QString &text);

bool isCurrentFormatExtension(const QString &extension);
bool isCurrentFormatFile(const QString &path);
bool isLegacyExtension(const QString &extension);
bool isLegacyFile(const QString &path);
bool isEncryptedExtension(const QString &extension);
bool isEncryptedFile(const QString &path);
bool isScriptExtension(const QString &extension);
bool isScriptFile(const QString &path);

// Parts of a reference; either separator counts, and a URL's file name keeps its query.
QString getFileExtension(const QString &text);
QString getFileName(const QString &text);
QString getBaseName(const QString &text);
QString getLocalDirectory(const QString &text);
QString getDirectory(const QString &text);
QString toTempFilePath(const QString &text);

QString toForwardSlashes(const QString &text);
QString joinPath(const QString &folder, const QString &name);
QString joinLocalPath(const QString &folder, const QString &name, const QString &extension = QString());
QString resolvePath(const QString &reference, const QString &base);
void ensureTrailingSeparator(QString &text);
QString removeInvalidFileNameChars(const QString &text);

QUrl toUrl(const QString &text);
QString toHttpUrl(const QString &text);

// The key under which "the same file" is recognised, compared exactly: for http(s) the
// toHttpUrl form lower-cased; for a local file the canonical path (links, "." and ".."
// resolved) of the file readLocalFile would open, or the cleaned absolute path when there is
// none. Empty for an empty text.
QString fileIdentityKey(const QString &text);

// Reading: byteLimit 0 or less reads everything. Failures are reported here.
bool readLocalFile(QByteArray &bytes, const QString &path, qint64 byteLimit = 0);
bool loadFile(QByteArray &bytes, const QString &path, const QString &user = QString(),
              const QString &password = QString(), qint64 byteLimit = 0, bool flag = true);
bool readScriptText(QString &text, const QString &path, const QString &passPhrase,
                    const QString &user = QString(), const QString &password = QString());

bool writeFile(const QString &path, const QByteArray &bytes);
bool appendToFile(const QString &path, const QByteArray &bytes);
// Creates the folder of a data file (of the whole path when it has no extension).
bool makeDataDirectory(const QString &path);
bool fileExists(const QString &path, const QString &user = QString(), const QString &password = QString());
bool pathExists(const QString &path, const QString &user = QString(), const QString &password = QString());
bool directoryExists(const QString &path);
bool canCreateFile(const QString &path);
// Appends the canonical paths of the files below folder that end with one of the patterns
// (without case), each once; a folder met again through a link is not walked twice.
void findFilesRecursive(const QString &folder, const QStringList &patterns, QStringList &paths);
bool isNulTerminated(const QByteArray &bytes);

// Below 400.
bool isHttpSuccessStatus(int status);
// "Mozilla/5.0 (compatible; %1; %2)": the product and version, the operating system.
QString defaultUserAgent();
inline QString lastErrorText() { return lastFileErrorText(); }
inline QString toLocalDataPath(const QString &path) { return toTempFilePath(path); }

// Over the process-wide HTTP client, waiting in the event loop. A positive existence answer is
// trusted for 60 s.
bool fileExistsHttp(const QString &url, const QString &user, const QString &password, bool anyReply);
bool loadFileHttp(QByteArray &bytes, const QString &url, const QString &user, const QString &password,
                  qint64 maxLength, bool omitUserAgent);
// The body goes gzip-compressed; the file name is not used.
bool postFileHttp(const QUrl &url, QByteArray &reply, const QString &fileName, const QByteArray &data,
                  const QString &contentType, const QStringList &acceptedTypes);
// The user's writable documents folder; false when it is not known.
bool getDocumentsFolder(QString &folder);

} // namespace Path
} // namespace zentrel
