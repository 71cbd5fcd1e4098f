// What the runtime knows about the environment it runs in: the host's application mode and
// version, launch-link schemes, the maker's service hosts, run identity items and the per-user
// folders. Set once at start-up by setApplicationInfo; everything else reads.
#pragma once

#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace zentrel {

// The host's application modes by their row of the mode table.
enum ApplicationMode : int {
    DesktopApplication = 0,
    ActiveXApplication = 1,
    MozillaApplication = 2,
    DotNetApplication = 3,
    JavaApplication = 4,
    PlayerApplication = 5,
};
bool setApplicationInfo(int mode, const QString &versionText);
int applicationMode();
bool isDesktopMode();
bool isWebMode();
bool isPlayerMode();
QString applicationModeName();
QString applicationProgramName();
QString applicationVersion();
QString buildNumber();
QString releaseDate();
QString releaseTime();
int majorVersion();
QString userAgent();
void setUserAgent(const QString &text);
QString productNameAndVersion();
QString hostScriptObjectText();

QString urlSchemeBase();
bool isApplicationUrlScheme(const QString &scheme);
QStringList applicationUrlSchemes();

bool isServiceHost(const QString &host);
QString serviceApiKey(const QString &host);
QUrl makeHttpsUrl(const QString &path, const QString &host);
void makeRunIdentityJson(QJsonObject &json, int accountId, const QString &experimentId,
                         const QString &groupId, const QString &subjectId, const QString &sessionId);
void addRunIdentityItems(QUrlQuery &query, int accountId, const QString &experimentId,
                         const QString &groupId, const QString &subjectId, const QString &sessionId);

bool localDataDirectory(QDir &dir);
bool cacheDirectory(QDir &dir);
// The fallbacks are a private folder made with mkdtemp, never the shared temporary folder.
QDir cacheDirectoryOrSystemTemp();
bool pendingDirectory(QDir &dir);
bool pendingFilesDirectory(QDir &dir);
// A per-user folder of the program's own (mode 0700) in the system temporary location.
bool tempDirectory(QDir &dir);
QDir tempDirectoryOrSystemTemp();
bool ensureSubdirectory(const QDir &folder, const QString &name, QDir &out);

bool clearTempDirectory();
// Never follows a link; goes on after failures and joins their texts with "\n". A file that
// resists deletion is moved aside into "garbage" of the temporary folder, which
// clearTempDirectory empties.
bool removeDirectoryTree(const QString &folder, QString &error);
bool forceRemoveFile(const QString &path, QString &error);
void appendErrorLine(QString &accumulated, const QString &line);

QString fileNameOf(const QString &pathOrUrl);
// The file name up to its first dot, of a local path or of an http(s) URL's decoded path.
QString baseNameOf(const QString &pathOrUrl);
bool getEnvironmentVariable(const char *name, QString &value);
QString hresultText(qint32 code);
QString concatLatin1(const char *text, const QString &string);
// CLOCK_MONOTONIC in ms, the clock of X server event times; input-event stamps keep its low 32
// bits and compare by unsigned 32-bit difference.
qint64 currentEventTime();
// The event clock's time of a PrecisionTimer counter reading.
qint64 eventTimeOf(qint64 counter);
bool notifyLaunchLink(bool starting);

} // namespace zentrel
