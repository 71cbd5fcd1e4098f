// File references: a text naming a local file or an http/https URL, split, classified,
// resolved against a base and read the same way for both. The last file or HTTP error is
// lastFileErrorText (Util.h).
#pragma once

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

// The user's writable documents folder; false when it is not known.
bool getDocumentsFolder(QString &folder);
// The file-name part of the path in the program's own temporary folder.
QString toLocalDataPath(const QString &path);
// First form: there is no HTTP client yet, so a post sets lastFileErrorText and fails; the
// gzip body, headers and the wait for the reply come with the client.
bool postFileHttp(const QUrl &url, QByteArray &reply, const QString &fileName, const QByteArray &data,
                  const QString &contentType, const QStringList &acceptedTypes);

// Appends every file under the folder, subfolders included, whose path ends in one of the
// suffixes (without case): canonical paths, each once, sorted by name without case per folder.
void findFilesRecursive(const QString &folder, const QStringList &suffixes, QStringList &out);

// Creates a data folder when missing; reports "Failed to create data output directory: '%1'".
bool makeDataDirectory(const QString &folder);

} // namespace Path
} // namespace zentrel
// First form: HTTP existence tests, downloads and posts, the user agent, writing files and the
// folder searches are still missing.
