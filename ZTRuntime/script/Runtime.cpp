/*
 * Sets up the process and then carries out one script run per call. The set-up stores the host's
 * callbacks, creates the Logger and registers the resources, so it comes before the first run. A
 * run clears what the previous run collected, loads a new Script, turns the result into an outcome
 * and deletes the Script. The finish-page address is built between load and deletion because it
 * reads the Script.
 */
#include "script/Runtime.h"
#include "script/RuntimeResources.h"

#include "net/Path.h"

#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "platform/Settings.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/Computer.h"
#include "graphics/Graphics.h"

#include <QDebug>
#include <QLocale>
#include <QUrlQuery>

namespace zentrel {

namespace {

// Null until initializeRuntime stores the host's handler, and null afterwards if the host passed
// null.
DebugWindowHandler s_debugWindowHandler = nullptr;

} // namespace

DebugWindowHandler debugWindowHandler() { return s_debugWindowHandler; }

bool initializeRuntime(int applicationType, const QString &versionText,
                       NotificationHandler notificationHandler, DebugWindowHandler debugHandler,
                       OpenUrlHandler openUrlHandler)
{
    // The Windows back-end names mean nothing to Qt Multimedia here, so the variable stays unset.
    setApplicationInfo(applicationType, versionText);
    setUserAgent(Path::defaultUserAgent());
    s_debugWindowHandler = debugHandler;
    setNotificationHandler(notificationHandler);
    setOpenUrlHandler(openUrlHandler);
    QLocale::setDefault(QLocale::system());

    Logger::destroyInstance();
    // The Logger first: its message handler keeps the set-up's debug lines off the console.
    Logger::createInstance();
    Graphics::setDefaultSurfaceFormat();
    initializeRuntimeResources();

    Computer *computer = Computer::instance();
    qDebug().noquote() << QStringLiteral("platformTokenString=") + computer->platformTokenString();
    if (Logger *logger = Logger::instance())
        logger->logSystemInfo();
    return true;
}

int runScriptFile(RunArguments &arguments)
{
    // The collected messages, the root path and the network flag are process-wide. They are reset
    // before the Script exists, so that the checks after load see this run only.
    clearCollectedNotifications();
    clearCollectedErrorTexts();
    clearRootScriptPath();
    ZTRuntimeApplication::networkLostDuringScript.exchange(false);

    auto *script = new Script;  // owned here until the end of the run
    const bool loaded = script->load(arguments);
    int outcome = RunFailed;
    if (loaded) {
        arguments.finishPage = makeFinishPageUrl(script, arguments.accountId, script->finishPage(),
                                                 arguments.groupId, arguments.subjectId, arguments.sessionId);
        // Abort-all is looked at only after a successful load; a failed load stays RunFailed even
        // with the request set.
        outcome = script->abortAll() ? RunAbortedAll : RunCompleted;
    } else if (ZTRuntimeApplication::networkLostDuringScript.load() && !collectedErrorTexts().isEmpty()) {
        // Needs a failed load, a network loss during this run and at least one collected error; a
        // loss that the run survived gives no warning.
        postWarningText(QStringLiteral("Network became unreachable while script was active."));
    }
    script->shutdownRun();
    delete script;
    return outcome;
}

int runScriptFile(int accountId, const QString &experimentId, const QString &experimentName,
                  const QString &scriptUrl, const QString &groupId, const QString &subjectId,
                  const QString &sessionId, const QString &monkeyMode, const QString &encryptionKey,
                  QString &finishPage, const QString &homeServer, const QString &windowMode,
                  const QString &dataUrl, bool offline)
{
    // The values follow the field order of RunArguments. Most are strings, so a field moved there
    // would still compile here and fill the wrong ones.
    RunArguments arguments{accountId, experimentId, experimentName, scriptUrl, groupId, subjectId, sessionId,
                           monkeyMode, encryptionKey, finishPage, homeServer, windowMode, dataUrl, offline};
    const int outcome = runScriptFile(arguments);
    finishPage = arguments.finishPage;
    return outcome;
}

QString makeFinishPageUrl(const Script *script, int accountId, const QString &finishPage,
                          const QString &groupId, const QString &subjectId, const QString &sessionId)
{
    QUrl url = script->defaultFinishPageUrl();
    if (url.isEmpty())
        return QString();
    QUrlQuery query(url.query());
    addRunIdentityItems(query, accountId, script->experimentId(), groupId, subjectId, sessionId);
    if (!finishPage.isEmpty())
        query.addQueryItem(QStringLiteral("ztredirect"), finishPage);
    // The key is computed over the decoded text of the items added so far, ztredirect and the
    // default address's own query included. An item added after this line would not be covered by
    // it.
    const QString items = query.toString(QUrl::FullyDecoded);
    query.addQueryItem(QStringLiteral("key"), encryptAesToUrlText(items, settingValue(SettingKey::FinishPagePassPhrase).toString()));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace zentrel
