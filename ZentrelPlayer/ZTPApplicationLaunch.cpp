// Launch links and the command line: the command-line step that ends start-up, links from a
// second start, file-open events and the URL handler, the link's checks and the version test.
#include "ZTPApplication.h"

#include "ZTPTest.h"
#include "ZTPTestManager.h"
#include "ZTPlayerMainWindow.h"

#include "script/Notification.h"
#include "script/Util.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"
#include "net/ZTNetwork.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QFile>
#include <QFileOpenEvent>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

namespace zentrel {

namespace {

// Undoes exactly one level of percent-encoding, so "%253A" becomes "%3A" and not ":".
// decodeRepeatedly calls it pass by pass and decides after each whether another is due.
QString decodeOnce(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// Decodes again while the text still holds an escape ahead of its scheme's colon, and stops
// once a pass changes nothing (a lone "%").
QString decodeRepeatedly(QString text)
{
    for (;;) {
        const int percent = text.indexOf(QLatin1Char('%'));
        if (percent < 0)
            return text;
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0 && percent > colon)
            return text;
        const QString decoded = decodeOnce(text);
        if (decoded == text)
            return text;
        text = decoded;
    }
}

// Shared by parseCommandLine and run so that both read the same options and the same positional
// link. The parser keeps its own copies of the two options, and the callers go on using theirs to
// ask isSet.
void setupParser(QCommandLineParser &parser, QCommandLineOption &test, QCommandLineOption &compress)
{
    parser.setApplicationDescription(QObject::tr("Zentrel Player 6"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(test);
    parser.addOption(compress);
    parser.addPositionalArgument(QStringLiteral("url"), QObject::tr("Url of the script to execute."));
}

} // namespace

// The first item whose name matches in any letter case wins, so a repeated key's later values are
// ignored. A missing key and a key with an empty value both give an empty string, which is why
// runScript reports either one as missing.
QString ZTPApplication::rawQueryItemValue(const QList<QPair<QString, QString>> &items, const QString &name)
{
    for (const auto &item : items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    }
    return QString();
}

// For values that may themselves be an address encoded more than once on the way here; plain ids
// go through rawQueryItemValue, so a "%" in them is left alone.
QString ZTPApplication::queryItemValue(const QList<QPair<QString, QString>> &items, const QString &name)
{
    return decodeRepeatedly(rawQueryItemValue(items, name));
}

// Returns true when the player is too old for the required version. Parts are compared as numbers
// from the left and the first difference decides: "6.10" against "6.6.1" gives true because 10 is
// above 6, which a text comparison would get wrong. An empty requirement is met by any player.
bool ZTPApplication::compareWithPlayerVersion(const QString &required, const QString &player)
{
    if (required.isEmpty())
        return false;
    const QStringList needed = required.split(QLatin1Char('.'));
    const QStringList have = (player.isEmpty() ? QStringLiteral("6.6.1") : player).split(QLatin1Char('.'));
    for (int i = 0; i < needed.size(); ++i) {
        const int mine = have.value(i).toInt();
        const int wanted = needed.at(i).toInt();
        if (mine < wanted)
            return true;
        if (mine > wanted)
            return false;
    }
    return false;
}

// "1", "-1" and "TRUE" mean offline; "0", "yes" and an empty or missing value mean online.
bool ZTPApplication::offlineValue(const QString &text)
{
    bool number = false;
    const int value = text.toInt(&number);
    return (number && value != 0) || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Reads a list without side effects: parse() only records errors, where process() in run() may end
// the program. That makes it usable for another start's arguments. The list must begin with the
// program name, which the parser skips.
ZTPApplication::CommandLine ZTPApplication::parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    QCommandLineOption test({QStringLiteral("t"), QStringLiteral("test")},
                            QObject::tr("Command Line Test - Run the script and exit."));
    QCommandLineOption compress({QStringLiteral("c"), QStringLiteral("compress")},
                                QObject::tr("Compress File - Compress the file and exit."));
    setupParser(parser, test, compress);
    CommandLine line;
    // A request for help or the version counts as not ok although it parses without error, so
    // error can be empty while ok is false.
    line.ok = parser.parse(arguments) && !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version"));
    line.error = parser.errorText();
    line.test = parser.isSet(test);
    line.compress = parser.isSet(compress);
    line.positional = parser.positionalArguments().value(0);
    return line;
}

// Writes the compressed copy beside the source, "data.txt" giving "data.txt.gz", and replaces a
// file already there. The whole source is held in memory. Returns 0, or -1 once the reason has
// been printed to the console.
int ZTPApplication::compressFile(const QString &fileName)
{
    if (fileName.isEmpty()) {
        printNotificationToConsole(NotificationType::ExecutionError,
                                   tr("Failed to read data from '%1' Error: %2").arg(QString(), tr("No file given")));
        return -1;
    }
    QFile input(fileName);
    if (!input.open(QIODevice::ReadOnly)) {
        printNotificationToConsole(NotificationType::ExecutionError,
                                   tr("Failed to read data from '%1' Error: %2").arg(fileName, input.errorString()));
        return -1;
    }
    const QByteArray data = input.readAll();
    const QByteArray out = gzCompress(data, -1);
    qDebug() << "testData.len=" << data.size() << " out.len=" << out.size();
    QFile output(fileName + QStringLiteral(".gz"));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        printNotificationToConsole(NotificationType::ExecutionError,
                                   tr("Failed to write test output to '%1' Error: %2").arg(output.fileName(), output.errorString()));
        return -1;
    }
    output.write(out);
    output.close();
    qDebug() << "Wrote file to " << output.fileName() << " size: " << output.size();
    return 0;
}

// With a link it runs the script and then either leaves the program or falls back to the main
// window; without one it opens the home page and queues the rerun prompt.
void ZTPApplication::run()
{
    log(QStringLiteral("Player Started\tArguments=%1").arg(arguments().join(QLatin1Char('\t'))));
    qDebug() << "arguments=" << arguments();
    QCommandLineParser parser;
    QCommandLineOption test({QStringLiteral("t"), QStringLiteral("test")},
                            tr("Command Line Test - Run the script and exit."));
    QCommandLineOption compress({QStringLiteral("c"), QStringLiteral("compress")},
                                tr("Compress File - Compress the file and exit."));
    setupParser(parser, test, compress);
    // process() prints a message and ends the program itself for help, version or an unknown
    // option, so the code below sees only a command line the parser accepted.
    parser.process(arguments());
    _commandLineTest = parser.isSet(test);
    if (isClosingDown())
        return;
    // The compress option was served before the single-instance check.
    if (parser.isSet(compress))
        return;
    QUrl url;
    if (!parser.positionalArguments().isEmpty())
        url = QUrl(parser.positionalArguments().first(), QUrl::TolerantMode);
    // A link that arrived during start-up takes precedence over the one on the command line.
    // Clearing it here also disarms the timer scheduleScript may have started: runPendingScript
    // then finds no valid link and the script does not run twice.
    if (_pendingScriptUrl.isValid()) {
        url = _pendingScriptUrl;
        _pendingScriptUrl.clear();
    }
    qDebug() << "url=" << url.toString(QUrl::RemoveQuery);
    if (url.isValid() && !url.isEmpty()) {
        // Set before runScript because the steps beneath it read the flag: prepareTestRun,
        // displayScriptUrlError and startDataUploads all behave differently for a command-line
        // run.
        _commandLineRun = true;
        log(QStringLiteral("Run Command Line\tUrl=%1").arg(url.toString()));
        // Has to come before runScript, whose link checks can already raise a message box that
        // nobody would be there to answer.
        if (_commandLineTest)
            setMessageBoxesSuppressed(true);
        const bool ran = runScript(url);
        // Asked again after the run and not taken from the parser, since prepareTestRun turns the
        // flag on for a monkey-mode test. exit() only tells the event loop to stop and then comes
        // back, so each branch needs its own return.
        if (_commandLineTest) {
            exit(ran ? 1 : 0);
            return;
        }
        if (ran) {
            exit(0);
            return;
        }
        showMainWindow();
    } else {
        showMainWindow();
        goHome();
        // Queued so that the prompt comes up after this function has returned and the command-line
        // flags below have been reset.
        QTimer::singleShot(0, this, &ZTPApplication::rerunPrompt);
    }
    // The flags must be down before startDataUploads, which refuses to start while _commandLineRun
    // is set. Later links in this session then run as ordinary ones, with message boxes shown
    // again.
    _commandLineRun = false;
    _commandLineTest = false;
    setMessageBoxesSuppressed(false);
    startDataUploads();
}

// Handles the arguments another start passed on. While a test is running the list is dropped, link
// included, and only a hidden run window is brought back into view.
void ZTPApplication::handleHandOver(const QStringList &list)
{
    if (isScriptRunning()) {
        for (QWidget *widget : topLevelWidgets()) {
            if (widget->isHidden() && QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String("RunWindow")))
                widget->show();
        }
        return;
    }
    // The other start's arguments read as a command line, so an option is never taken for the link.
    const CommandLine line = parseCommandLine(list);
    // The first entry is the program name, so fewer than two entries means a plain second start,
    // which just brings up the home page.
    if (list.size() < 2 || line.positional.isEmpty()) {
        showMainWindow();
        goHome();
        return;
    }
    const QUrl url(line.positional, QUrl::TolerantMode);
    if (url.isValid())
        scheduleScript(url);
    else
        showMainWindow();
}

// File-open events are looked at here and then still passed to the base class, whose result is
// returned.
bool ZTPApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
        if (url.isEmpty()) {
            // An event without an address shows the player, unless a test is running, when it must
            // not cover the run. The window is due at 100 ms and the home page at 110 ms, so the
            // page loads into a window already shown.
            if (!isScriptRunning()) {
                QTimer::singleShot(100, this, &ZTPApplication::showMainWindow);
                QTimer::singleShot(110, this, &ZTPApplication::goHome);
            }
        } else if (url.scheme().startsWith(QLatin1String("zentrel"), Qt::CaseInsensitive)) {
            log(QStringLiteral("File Open Event\tUrl=%1").arg(url.toString()));
            scheduleScript(url);
        }
    }
    return ZTRuntimeApplication::event(event);
}

void ZTPApplication::openDesktopUrl(const QUrl &url)
{
    log(QStringLiteral("Open Desktop Url\tUrl=%1").arg(url.toString()));
    scheduleScript(url);
}

// There is one pending slot, and a newer link replaces an older one. If A and then B come within
// 100 ms, the first timer runs B and the second finds the slot empty. While the rerun prompt is
// open no timer is started, because rerunPrompt calls runPendingScript itself when it is done.
void ZTPApplication::scheduleScript(const QUrl &url)
{
    log(QStringLiteral("Scheduling Script Run\tUrl=%1").arg(url.toString()));
    _pendingScriptUrl = url;
    if (!_rerunPromptActive)
        QTimer::singleShot(100, this, &ZTPApplication::runPendingScript);
}

void ZTPApplication::runPendingScript()
{
    if (_rerunPromptActive || !_pendingScriptUrl.isValid())
        return;
    // The slot is emptied before the run, not after it: startDataUploads, called at the end of a
    // test, holds back uploads for as long as a pending link is valid.
    const QUrl url = _pendingScriptUrl;
    _pendingScriptUrl.clear();
    log(QStringLiteral("Running Pending Script\tUrl=%1").arg(url.toString()));
    runScript(url);
}

// Carries a link through in a fixed order: busy check, navigation link, version, ids, then the
// test's entry in the list and the launch. True does not prove that a test ran, since a navigation
// link and a dismissed update box also return it.
bool ZTPApplication::runScript(const QUrl &url)
{
    qDebug().noquote() << QStringLiteral("runScript(") + url.toString(QUrl::RemoveQuery) + QLatin1Char(')');
    if (isScriptRunning()) {
        if (RunWindow *window = currentRunWindow())
            window->activateWindow();
        // Queued so that the caller gets its false at once instead of waiting until the box is
        // closed.
        QTimer::singleShot(0, this, &ZTPApplication::displayScriptRunningWarning);
        return false;
    }
    const QUrlQuery query(url);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::PrettyDecoded);
    bool hasNavItem = false;
    for (const auto &item : items)
        hasNavItem = hasNavItem || item.first.compare(QLatin1String("nav"), Qt::CaseInsensitive) == 0;
    if (hasNavItem) {
        QUrl target = url;
        target.setScheme(QStringLiteral("https"));
        ZTNetwork *network = ZTNetwork::instance();
        if (!network || !network->networkReachable() || _commandLineTest)
            _pendingNavigateUrl = target;
        else if (_mainWindow)
            _mainWindow->navigate(target);
        return true;
    }
    // The version is judged before the ids, so a link meant for a later player leads to the update
    // box and not to a complaint about its parameters.
    const QString version = rawQueryItemValue(items, QStringLiteral("Version"));
    if (compareWithPlayerVersion(version)) {
        qWarning() << "Need new application version!";
        return showUpdateRequired(url, version);
    }
    const QString account = rawQueryItemValue(items, QStringLiteral("AccountId"));
    const QString experimentId = queryItemValue(items, QStringLiteral("ExperimentId"));
    const QString groupId = rawQueryItemValue(items, QStringLiteral("GroupId"));
    const QString subjectId = rawQueryItemValue(items, QStringLiteral("SubjectId"));
    const QString sessionId = rawQueryItemValue(items, QStringLiteral("SessionId"));
    RunArguments launch;
    // Each table row names a query key, the RunArguments field it fills and whether the value is
    // taken raw or decoded repeatedly. It has to run before the checks below, which read
    // launch.homeServer.
    for (const LaunchSetting &setting : kLaunchSettings) {
        const QString key = QLatin1String(setting.queryKey);
        launch.*setting.field = setting.raw ? rawQueryItemValue(items, key) : queryItemValue(items, key);
    }
    bool accountOk = false;
    const int accountId = account.toInt(&accountOk, 10);
    bool experimentNumber = false;
    experimentId.toInt(&experimentNumber, 10);
    const QUrl experimentUrl(experimentId, QUrl::StrictMode);
    QString problem;
    if (account.isEmpty())
        problem = tr("Missing AccountId");
    else if (!accountOk || accountId < 0)
        problem = tr("Invalid AccountId");
    else if (experimentId.isEmpty())
        problem = tr("Missing ExperimentId");
    else if (!experimentNumber && (!experimentUrl.isValid() || experimentUrl.scheme().isEmpty()))
        problem = tr("Invalid ExperimentId");
    else if (groupId.isEmpty())
        problem = tr("Missing GroupId");
    else if (subjectId.isEmpty())
        problem = tr("Missing SubjectId");
    else if (launch.homeServer.isEmpty())
        problem = tr("Missing HomeServer");
    if (!problem.isEmpty()) {
        displayScriptUrlError(problem, url);
        return false;
    }
    const bool offline = offlineValue(rawQueryItemValue(items, QStringLiteral("Offline")));
    ZTPTest *test = nullptr;
    if (_testManager) {
        // The second lookup is made only when the first finds no row. If neither does, row stays
        // negative and the null check on testAt leads to a new entry. A known test gets the link's
        // ids and settings and moves to the top. Without a test manager the test stays null, which
        // runTest turns into false.
        int row = _testManager->findTest(accountId, experimentId, true);
        if (row < 0)
            row = _testManager->findTest(accountId, experimentId, false);
        test = _testManager->testAt(row);
        if (!test) {
            test = new ZTPTest(accountId, experimentId, groupId, subjectId, sessionId, launch);
            _testManager->addTest(test);
        } else {
            test->updateFromLaunchUrl(groupId, subjectId, sessionId, launch);
            _testManager->moveTest(row, 0);
        }
    }
    return launchTest(test, offline);
}

bool ZTPApplication::showUpdateRequired(const QUrl &url, const QString &requiredVersion)
{
    MessageBoxExtras extras;
    extras.actionButton = tr("Update");
    const int answer = messageBox(tr("Zentrel Player %1 or later is required to run this experiment.").arg(requiredVersion),
                                  tr("Update Required"), 0x100u | 5u, _mainWindow, extras);
    if (answer != kActionAnswer)
        return true;
    return openUrlInDesktopBrowser(QStringLiteral("https://%1").arg(url.host() + url.path()));
}

void ZTPApplication::displayScriptUrlError(const QString &message, const QUrl &url)
{
    qDebug().noquote() << QStringLiteral("displayScriptUrlError(") + message + QLatin1Char(')');
    MessageBoxExtras extras;
    extras.informativeText = tr("URL: %1").arg(url.toString());
    messageBox(tr("Attempted to launch script using an improperly formed URL.\n%1").arg(message),
               tr("Attempted to launch improperly formed script URL"), 0x200u, nullptr, extras);
    // After a failed command-line link run() shows the main window but loads no page, so the home
    // page is queued here. In a session already under way the current page stays.
    if (_commandLineRun)
        QTimer::singleShot(0, this, &ZTPApplication::goHome);
}

// Runs from a timer, so the test it was meant for may have ended in the meantime; then there is
// nothing left to warn about.
void ZTPApplication::displayScriptRunningWarning()
{
    if (!_runningTest)
        return;
    messageBox(tr("Script %1 is currently running.\nPlease complete or quit this script first.").arg(_runningTest->experimentName()),
               tr("Script Running"), 0x200u, currentRunWindow());
}

} // namespace zentrel
