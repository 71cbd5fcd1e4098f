/*
 * Takes a script from its run arguments to its end: the arguments are checked and stored, the text
 * is read, the elements are built while their downloads start, the downloads are awaited and the
 * script is run. The steps are chained so that the first failure stops the later ones, and
 * finishLoad then cleans up for success and failure alike. The root path and the set of active
 * files are static and shared by all Script objects, so a script loaded while another is active
 * keeps the root that the first one set.
 */
#include "script/ScriptLoad.h"
#include "net/ZTNetwork.h"

#include "flow/Defaults.h"

#include "model/Element.h"
#include "app/Environment.h"
#include "graphics/GraphicsBase.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "data/RunInfo.h"
#include "script/Script.h"
#include "net/ResultsManager.h"
#include "script/SharedRunState.h"
#include "values/RandomGenerator.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/Computer.h"
#include "platform/WinUtil.h"
#include "script/InterstitialWindow.h"

#include <QSet>
#include <QUrl>

namespace zentrel {

namespace {

QString &rootPath()
{
    static QString path;
    return path;
}

// Holds the keys made by Path::fileIdentityKey, not paths, so a path has to be converted before it
// is inserted, removed or looked up.
QSet<QString> &activeFiles()
{
    static QSet<QString> files;
    return files;
}

// Only the path part: defaultFinishPageUrl adds the host from the run's home server.
const char kFinishPagePath[] = "/zentrel6/finish";


void setCursorBusy(bool busy)
{
    // One application override cursor at most, replaced rather than stacked.
    if (busy)
        setWaitCursor();
    else
        setArrowCursor();
}

} // namespace

QString rootScriptPath() { return rootPath(); }
void clearRootScriptPath() { rootPath().clear(); }
bool isActiveScriptFile(const QString &path) { return activeFiles().contains(Path::fileIdentityKey(path)); }
void clearActiveScriptFiles() { activeFiles().clear(); }
int activeScriptFileCount() { return activeFiles().size(); }

// The braces fill RunArguments by position. Most neighbours are QStrings, so a swapped pair would
// still compile and put, say, the subject id where the group id belongs.
bool Script::load(int accountId, const QString &experimentId, const QString &experimentName,
                  const QString &scriptUrl, const QString &groupId, const QString &subjectId,
                  const QString &sessionId, const QString &monkeyMode, const QString &encryptionKey,
                  const QString &finishPage, const QString &homeServer, const QString &windowMode,
                  const QString &dataUrl, bool offline, Element *parentParameters,
                  Element *parentValues)
{
    return load(RunArguments{accountId, experimentId, experimentName, scriptUrl, groupId, subjectId, sessionId,
                             monkeyMode, encryptionKey, finishPage, homeServer, windowMode, dataUrl, offline},
                parentParameters, parentValues);
}

// Once the arguments are accepted, every outcome goes through finishLoad, because loadText may
// already have changed the cursor, opened the splash window and entered the file in the active
// set.
bool Script::load(const RunArguments &arguments, Element *parentParameters, Element *parentValues)
{
    // Nothing of the load has begun, so there is nothing to end.
    if (!setRunArguments(arguments, parentParameters, parentValues))
        return false;
    QString text;
    return finishLoad(loadText(text) && buildAndFetch(text) && run());
}

// An empty data url is accepted. When a bad one is refused, _arguments already holds the new
// values, while the parent pointers keep their old ones.
bool Script::setRunArguments(const RunArguments &arguments, Element *parentParameters, Element *parentValues)
{
    RandomGenerator::beginRun();
    _arguments = arguments;
    Computer::instance()->refresh();
    if (!arguments.dataUrl.isEmpty() && !QUrl(arguments.dataUrl).isValid()) {
        reportErrorText(QStringLiteral("The specified data url %1 is invalid.").arg(arguments.dataUrl));
        return false;
    }
    _parentParameters = parentParameters;
    _parentValues = parentValues;
    return true;
}

// The busy cursor set here is put back by buildAndFetch on success and by endLoad on failure. text
// is filled only by the last step, after the script path has been set.
bool Script::loadText(QString &text)
{
    setCursorBusy(true);
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    if (!application || !application->createSplashWindow())
        return false;
    setScriptPath(_arguments.scriptUrl);
    // A RunInfo that is already current is kept, so a script loaded within another's run does not
    // replace it.
    if (!RunInfo::current())
        RunInfo::setCurrent(QSharedPointer<RunInfo>::create(RunInfo::fromArguments(_arguments, applicationVersion())));
    _loadTimer.start();
    reportScriptProgress(QStringLiteral("Start loading"));
    return Path::readScriptText(text, _arguments.scriptUrl, _arguments.encryptionKey);
}

// The longer overload gets references into _arguments and assigns them back to the same fields.
// That is a self-assignment, which QString handles.
bool Script::buildAndFetch(const QString &text)
{
    const RunArguments &run = _arguments;
    if (!buildAndFetch(run.scriptUrl, text, run.groupId, run.subjectId, run.sessionId, run.finishPage))
        return false;
    reportScriptProgress(QStringLiteral("Finished loading"));
    setCursorBusy(false);
    return true;
}

// Only a successful script hands its values to the parent. The copy is skipped when either side is
// not a Values element, or when both are the same object and would be copied onto itself.
bool Script::finishLoad(bool ok)
{
    if (ok) {
        auto *values = dynamic_cast<Values *>(static_cast<Element *>(_values));
        auto *parent = dynamic_cast<Values *>(_parentValues);
        if (values && parent && values != parent)
            parent->copyMatchingValues(*values);
        endLoad();
        return true;
    }
    endLoad();
    // A batch child that failed must not leave the screen covered.
    if (InterstitialWindow *interstitial = InterstitialWindow::instance())
        interstitial->hide();
    return false;
}

// The root is taken only while it is empty. If main sits in folder a and then loads a script from
// a/b, the second call leaves the root alone: the current folder becomes a/b, while the defining
// file and folder still point to main and a.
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
    if (rootPath().isEmpty())
        return false;
    _definingFile = rootPath();
    _definingFolder = Path::getDirectory(rootPath());
    // By the file actually read, so that endLoad's removal by the full path finds the entry.
    activeFiles().insert(Path::fileIdentityKey(path));
    return true;
}

// Unlike setScriptPath, this stores the resolved path and lets the defining file follow it, so
// that things defined in an included file belong to that file and not to the root. The root and
// the active set stay untouched.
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

// Builds first and waits for downloads afterwards, even when the build failed, so that downloads
// begun by a partial build are settled before the caller cleans up. The result is true only if
// both the build and the wait succeed.
bool Script::buildAndFetch(const QString &scriptUrl, const QString &text, const QString &groupId,
                           const QString &subjectId, const QString &sessionId, const QString &finishPage)
{
    _arguments.groupId = groupId;
    _arguments.subjectId = subjectId;
    _arguments.sessionId = sessionId;
    _arguments.finishPage = finishPage;
    if (!finishPage.isEmpty()) {
        const QUrl url(finishPage);
        const QString scheme = url.scheme();
        if (!url.isValid() && scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            reportErrorText(QStringLiteral("The specified finish page %1 is invalid.").arg(finishPage));
            return false;
        }
    }
    setCursorBusy(true);
    if (Logger *logger = Logger::instance())
        logger->setContext(scriptUrl, groupId, subjectId);
    bool built = false;
    // Nothing would be built, and the run would fail without a word.
    if (!scriptUrl.isEmpty() && text.isEmpty())
        postErrorText(QStringLiteral("The script '%1' holds no text: there is nothing to run.").arg(scriptUrl));
    // The order matters: the built-in objects and the build come only after the shared state is
    // up, and built stays false if any condition fails.
    if (!scriptUrl.isEmpty() && !text.isEmpty() && initializeSharedState()) {
        createBuiltInObjects();
        built = build(scriptUrl, text);
    }
    reportScriptProgress(QStringLiteral("Downloading files..."));
    // The elements started their resources' downloads while they were parsed.
    if (ZTNetwork *network = ZTNetwork::instance()) {
        if (!network->waitForPending()) {
            reportErrorNumber(126, network->pendingCount());
            setCursorBusy(false);
            return false;
        }
    }
    setCursorBusy(false);
    return built;
}

// Runs after success and failure alike, so each step has to cope with a load that stopped early:
// _fullPath may still be empty and the application object may be missing.
void Script::endLoad()
{
    if (!_fullPath.isEmpty())
        activeFiles().remove(Path::fileIdentityKey(_fullPath));
    if (ZTRuntimeApplication *application = ZTRuntimeApplication::instance())
        application->closeSplashWindow(true);
    // No failure path may leave the host window busy.
    setCursorBusy(false);
    _arguments.monkeyMode.clear();
}

// Downloads are aborted and then waited for before teardown, because their handlers write into the
// Script's download tables. The shared state goes last.
void Script::shutdownRun()
{
    if (ZTNetwork *network = ZTNetwork::instance()) {
        network->abortPending();
        network->waitForPending();
    }
    teardown();
    shutdownSharedState();
}

// Once a defaults element exists its page is used, even an empty one; the argument counts only
// without it.
QString Script::finishPage() const
{
    return _defaults ? _defaults->finishPage() : _arguments.finishPage;
}

QUrl Script::defaultFinishPageUrl() const
{
    return makeHttpsUrl(QLatin1String(kFinishPagePath), _arguments.homeServer);
}

} // namespace zentrel
