/*
 * Takes a script from its url to a finished run: settings are stored, the file is registered, its
 * text is read and built, and the result is run. The root path and the set of active files are
 * shared by the whole process, so the first script loaded becomes the root and later ones find it
 * already set. Once the path is registered, a failed step skips the remaining ones and goes
 * straight to endLoad.
 */
#include "ScriptLoad.h"

#include "Environment.h"
#include "Logger.h"
#include "Notification.h"
#include "Path.h"
#include "RunInfo.h"
#include "Script.h"
#include "SharedRunState.h"
#include "ZTKeywords.h"
#include "platform/Computer.h"

#include <QSet>
#include <QUrl>

namespace zentrel {

namespace {

// A function-local static is made on the first call, so code that runs during static
// initialization cannot reach it too early.
QString &rootPath()
{
    static QString path;
    return path;
}

// Being a set, it holds a path entered twice only once, and a single remove takes it out.
QSet<QString> &activeFiles()
{
    static QSet<QString> files;
    return files;
}

const char kFinishPagePath[] = "/zentrel6/finish";

// First form: errors of the Script go out as execution errors until element reporting exists.
void reportScriptErrorText(const QString &text)
{
    postNotification(Notification::create(NotificationType::ExecutionError, 0, text, IT_SCRIPT,
                                          QString(), QString()));
}

} // namespace

QString rootScriptPath() { return rootPath(); }
void clearRootScriptPath() { rootPath().clear(); }
bool isActiveScriptFile(const QString &path) { return activeFiles().contains(path); }
void clearActiveScriptFiles() { activeFiles().clear(); }

// True only when reading, building and running all succeed.
bool Script::load(int accountId, const QString &experimentId, const QString &experimentName,
                  const QString &scriptUrl, const QString &groupId, const QString &subjectId,
                  const QString &sessionId, const QString &monkeyMode, const QString &encryptionKey,
                  const QString &finishPage, const QString &homeServer, const QString &windowMode,
                  const QString &dataUrl, bool offline, Element *parentParameters,
                  Element *parentValues)
{
    _experimentId = experimentId;
    _experimentName = experimentName;
    Computer::instance()->refresh();
    _accountId = accountId;
    _monkeyMode = monkeyMode;
    _encryptionKey = encryptionKey;
    _homeServer = homeServer;
    _windowMode = windowMode;
    _dataUrl = dataUrl;
    // An empty data url counts as not given. The check comes before setScriptPath, so a bad url
    // leaves no root path and no active file behind.
    if (!dataUrl.isEmpty() && !QUrl(dataUrl).isValid()) {
        reportScriptErrorText(QStringLiteral("The specified data url %1 is invalid.").arg(dataUrl));
        return false;
    }
    _offline = offline;
    _parentParameters = parentParameters;
    _parentValues = parentValues;
    // First form: the busy cursor and the splash window come with the runtime application.

    setScriptPath(scriptUrl);
    // Only a load that finds no current RunInfo fills one in; a load started while one exists
    // leaves the outer run's settings in place.
    if (!RunInfo::current()) {
        auto info = QSharedPointer<RunInfo>::create();
        *info = RunInfo{accountId, experimentId, experimentName, scriptUrl, applicationVersion(), groupId,
                        subjectId, sessionId, monkeyMode, encryptionKey, finishPage, homeServer,
                        windowMode, dataUrl, offline};
        RunInfo::setCurrent(info);
    }
    _loadTimer.start();
    reportScriptProgress(QStringLiteral("Start loading"));

    QString text;
    // The && keeps buildAndFetch from running when the text could not be read, so the group,
    // subject and session fields are then not set either.
    bool ok = Path::readScriptText(text, scriptUrl, encryptionKey)
           && buildAndFetch(scriptUrl, text, groupId, subjectId, sessionId, finishPage);
    if (ok) {
        reportScriptProgress(QStringLiteral("Finished loading"));
        ok = run();
    }
    // First form: values are handed back to a batch's values element once batches exist.
    endLoad();
    return ok;
}

// Makes the script the root when there is none yet. With A as root, a later call for B sets the
// current file to B while the defining file stays A.
bool Script::setScriptPath(const QString &path)
{
    _fullPath = Path::resolvePath(path, QString());
    if (path.isEmpty())
        return false;
    _currentFile = path;
    _fileName = Path::getFileName(path);
    _currentFolder = Path::getDirectory(path);
    _currentUrl = Path::toUrl(path).toString();
    if (rootPath().isEmpty())
        rootPath() = _fullPath;
    // Still empty here means that the path resolved to nothing; the file is then not entered among
    // the active ones.
    if (rootPath().isEmpty())
        return false;
    _definingFile = rootPath();
    _definingFolder = Path::getDirectory(rootPath());
    activeFiles().insert(path);
    return true;
}

// Unlike setScriptPath, this leaves the root path and the active files alone, and the defining
// file follows the new file. On false, fields set before the failing step keep their new values.
bool Script::setCurrentFile(const QString &path)
{
    _currentFile = Path::resolvePath(path, QString());
    if (_currentFile.isEmpty())
        return false;
    _currentFolder = Path::getDirectory(_currentFile);
    _currentUrl = Path::toUrl(_currentFile).toString();
    _definingFile = Path::resolvePath(_currentFile, QString());
    if (_definingFile.isEmpty())
        return false;
    _definingFolder = Path::getDirectory(_definingFile);
    return true;
}

bool Script::buildAndFetch(const QString &scriptUrl, const QString &text, const QString &groupId,
                           const QString &subjectId, const QString &sessionId, const QString &finishPage)
{
    _groupId = groupId;
    _subjectId = subjectId;
    _sessionId = sessionId;
    _finishPage = finishPage;
    if (!finishPage.isEmpty()) {
        const QUrl url(finishPage);
        const QString scheme = url.scheme();
        if (!url.isValid() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            reportScriptErrorText(QStringLiteral("The specified finish page %1 is invalid.").arg(finishPage));
            return false;
        }
    }
    if (Logger *logger = Logger::instance())
        logger->setContext(scriptUrl, groupId, subjectId);
    // First form: the loading code makes the built-in objects after this.
    if (!initializeSharedState())
        return false;
    // Stays false for an empty url or an empty text, so a blank script fails the load instead of
    // running with nothing in it.
    bool built = false;
    if (!scriptUrl.isEmpty() && !text.isEmpty())
        built = build(scriptUrl, text);
    reportScriptProgress(QStringLiteral("Downloading files..."));
    // First form: the wait for the resources' downloads comes with the network client.
    return built;
}

bool Script::build(const QString &, const QString &)
{
    // First form: the build of the elements comes with the element factory and the build.
    _building = true;
    // The time stamp is UTC but the two texts below are local time, so their days can differ:
    // 23:30 UTC on 1 March gives the date text of 2 March at UTC+1.
    _startDateTime = QDateTime::currentDateTimeUtc();
    _startDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    _startTime = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"));
    _building = false;
    return true;
}

// Called by load after failures in reading, building or running as well as after success. The root
// path stays until clearRootScriptPath.
void Script::endLoad()
{
    if (!_fullPath.isEmpty())
        activeFiles().remove(_fullPath);
    // First form: the splash window is closed here once it exists.
    _monkeyMode.clear();
}

QString Script::finishPage() const
{
    // First form: with a defaults element the finish page is derived by that element.
    return _finishPage;
}

// Uses the home server that load stored and ignores any finish page given to the load.
QUrl Script::defaultFinishPageUrl() const
{
    return makeHttpsUrl(QLatin1String(kFinishPagePath), _homeServer);
}

} // namespace zentrel
