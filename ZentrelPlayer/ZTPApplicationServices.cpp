// The player's services to the shell: log lines, the main window's show, hide and home, the
// browser's address (kept while the network is away), quit, the two switches, and the prepare
// step of start-up with the home page folder.
#include "ZTPApplication.h"

#include "ZTPlayerMainWindow.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "app/RunWindow.h"
#include "net/WebBrowserCore.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QScreen>
#include <QSettings>
#include <QSize>
#include <QTimer>

namespace zentrel {

namespace {

// The default is a function rather than a value, so it is built at each read and nothing,
// QDir::homePath() included, has to run while the program's statics are set up.
struct PlayerSettingRow {
    ZTPApplication::Setting setting;
    const char *key;
    QVariant (*defaultValue)();
};

// The key strings are the names under which values are stored, so changing one makes a saved value
// unreachable and its setting reads as the default again. Rows whose default is an empty QVariant
// give the reader an invalid value until something is stored, which tells "nothing recorded" from
// a recorded false or 0.
const PlayerSettingRow kPlayerSettings[] = {
    {ZTPApplication::Setting::TestMode, "testMode", [] { return QVariant(false); }},
    {ZTPApplication::Setting::AutomaticDataUpload, "automaticDataUpload", [] { return QVariant(true); }},
    {ZTPApplication::Setting::OfferRestart, "/OfferRestart", [] { return QVariant(true); }},
    {ZTPApplication::Setting::CurrentRow, "/current/test/row", [] { return QVariant(-1); }},
    {ZTPApplication::Setting::CurrentScriptName, "/current/test/uniqueScriptName", [] { return QVariant(); }},
    {ZTPApplication::Setting::CurrentOffline, "/current/test/offline", [] { return QVariant(false); }},
    {ZTPApplication::Setting::CurrentCompleted, "/current/test/completed", [] { return QVariant(); }},
    {ZTPApplication::Setting::CurrentResult, "/current/test/result", [] { return QVariant(); }},
    {ZTPApplication::Setting::MainWindowPos, "MainWindow/pos", [] { return QVariant(QPoint(0, 0)); }},
    {ZTPApplication::Setting::MainWindowSize, "MainWindow/size", [] { return QVariant(QSize(1280, 800)); }},
    {ZTPApplication::Setting::LastExportDir, "lastExportDir", [] { return QVariant(QDir::homePath()); }},
};

// Finds the row by a plain scan and returns a reference into the constant table, which stays valid
// for the program's life. The end of the loop is declared unreachable, so a new Setting needs its
// row in the same change; looking one up without a row is undefined behaviour.
const PlayerSettingRow &playerRow(ZTPApplication::Setting setting)
{
    for (const PlayerSettingRow &row : kPlayerSettings) {
        if (row.setting == setting)
            return row;
    }
    Q_UNREACHABLE();
}

} // namespace

QString ZTPApplication::settingKey(Setting setting) { return QLatin1String(playerRow(setting).key); }

// A key that was never written, or was removed, reads as its row's default: with no
// "MainWindow/size" stored the caller gets 1280 by 800.
QVariant ZTPApplication::playerSetting(Setting setting)
{
    const PlayerSettingRow &row = playerRow(setting);
    return openSettings()->value(QLatin1String(row.key), row.defaultValue());
}

// Tells a stored value from a default, which playerSetting() cannot: a stored false and a missing
// "testMode" read the same there.
bool ZTPApplication::hasPlayerSetting(Setting setting) { return openSettings()->contains(settingKey(setting)); }

void ZTPApplication::setPlayerSetting(Setting setting, const QVariant &value)
{
    openSettings()->setValue(settingKey(setting), value);
}

void ZTPApplication::removePlayerSetting(Setting setting) { openSettings()->remove(settingKey(setting)); }

// Builds one line of tab-separated fields, so the message "x" becomes "ZentrelPlayer", "WARNING",
// "x" as a warning and "ZentrelPlayer", "x" otherwise. While no Logger exists the line is dropped
// without notice.
void ZTPApplication::logLine(const QString &message, bool warning)
{
    const QString line = warning ? QStringLiteral("ZentrelPlayer\tWARNING\t%1").arg(message)
                                 : QStringLiteral("ZentrelPlayer\t%1").arg(message);
    if (Logger *logger = Logger::instance())
        logger->log(line);
}

// Writes to the debug output and, through logLine(), to the Logger; noquote() keeps Qt from adding
// quotes and escaping the tabs.
void ZTPApplication::log(const QString &message)
{
    qDebug().noquote() << QStringLiteral("ZTPApplication::log(") + message + QLatin1Char(')');
    logLine(message, false);
}

void ZTPApplication::logWarning(const QString &message)
{
    qWarning().noquote() << message;
    logLine(message, true);
}

void ZTPApplication::showMainWindow()
{
    if (_mainWindow) {
        _mainWindow->show();
        _mainWindow->setEnabled(true);
    }
    // Diagnostics only; nothing below changes the window. The delta is what the desktop takes from
    // each edge: with a full height of 1080 and a 40 pixel bar at the bottom, the bottoms are 1079
    // and 1039 and the margin is 40.
    if (QScreen *screen = primaryScreen()) {
        const QRect full = screen->geometry();
        const QRect available = screen->availableGeometry();
        qDebug() << "screen=" << screen << " geometry=" << full << " available=" << available << " delta="
                 << QMargins(available.left() - full.left(), available.top() - full.top(),
                             full.right() - available.right(), full.bottom() - available.bottom())
                 << " devicePixelRatio=" << screen->devicePixelRatio()
                 << " physicalDotsPerInch=" << screen->physicalDotsPerInch() << " physicalSize=" << screen->physicalSize();
    }
}

void ZTPApplication::hideMainWindow()
{
    if (_mainWindow)
        _mainWindow->hide();
}

void ZTPApplication::goHome()
{
    if (_mainWindow)
        _mainWindow->goHome();
}

// An address is refused, held or passed on, in that order; as the check comes first, a refused
// address never reaches _pendingNavigateUrl.
void ZTPApplication::navigate(const QUrl &url)
{
    // Addresses from outside the window: web pages, launch links and the program's own pages.
    if (!WebBrowserCore::isAcceptedOutsideUrl(url)) {
        // The query is cut off before logging, since it can carry values that do not belong in a
        // log.
        logWarning(QStringLiteral("Navigation refused\tURL=%1").arg(url.toString(QUrl::RemoveQuery)));
        return;
    }
    ZTNetwork *network = ZTNetwork::instance();
    if (!network || !network->networkReachable() || _commandLineTest) {
        // There is room for one address: a later call while the network is away replaces the
        // earlier one.
        _pendingNavigateUrl = url;
        return;
    }
    if (_mainWindow)
        _mainWindow->navigate(url);
}

// Quits at once only when no script is running; otherwise the run window is brought forward and
// the user is warned.
void ZTPApplication::onQuit()
{
    if (!isScriptRunning()) {
        quit();
        return;
    }
    if (RunWindow *window = currentRunWindow())
        window->activateWindow();
    // A zero timer shows the warning from the event loop, after this call has returned and the
    // activation was requested.
    QTimer::singleShot(0, this, &ZTPApplication::displayScriptRunningWarning);
}

void ZTPApplication::setAutomaticDataUpload(bool on)
{
    qDebug().noquote() << QStringLiteral("ZTPApplication::setAutomaticDataUpload(%1)").arg(on ? "true" : "false");
    // An unchanged value returns here, so it is neither logged nor written to the settings.
    if (on == _automaticDataUpload)
        return;
    _automaticDataUpload = on;
    log(QStringLiteral("Changed AutomaticDataUpload=%1").arg(on ? 1 : 0));
    setPlayerSetting(Setting::AutomaticDataUpload, on);
}

void ZTPApplication::setTestMode(bool on)
{
    if (on == _testMode)
        return;
    _testMode = on;
    setPlayerSetting(Setting::TestMode, on);
    log(QStringLiteral("Changed TestMode=%1").arg(on ? 1 : 0));
}

// A temp folder that cannot be cleared costs only a warning. The home page is set up before run(),
// so on success _homeUrl is already known when run() begins.
void ZTPApplication::prepare()
{
    qDebug() << "ZTPApplication::prepare()";
    if (!clearTempDirectory())
        logWarning(QStringLiteral("Failed to clean up temp dir!"));
    if (!setupHomePage()) {
        qWarning() << "Failed to setup Home www path! Exiting!";
        exit(-1);
    }
    run();
}

// Rebuilds the "www" folder in the cache from the files compiled into the program and points
// _homeUrl at its home.html. It returns false when the source, the cache or the target folder is
// not available; files that fail to copy are logged and the result stays true.
bool ZTPApplication::setupHomePage()
{
    const QDir source(QStringLiteral(":/www"));
    if (!source.exists()) {
        qWarning().noquote() << QStringLiteral("Home src '%1").arg(source.absolutePath());
        return false;
    }
    QDir cache;
    if (!cacheDirectory(cache)) {
        qWarning() << "No cache directory found or created?!";
        return false;
    }
    const QString www = cache.absoluteFilePath(QStringLiteral("www"));
    const QFileInfo existing(www);
    // exists() follows a link and is false when its target is gone; isSymLink() catches that case,
    // so a dangling link named "www" is removed too.
    if (existing.exists() || existing.isSymLink()) {
        QString error;
        // A file or a link of that name goes as itself; a folder with its tree.
        const bool removed = existing.isDir() && !existing.isSymLink() ? removeDirectoryTree(www, error)
                                                                        : forceRemoveFile(www, error);
        if (!removed)
            qWarning().noquote() << QStringLiteral("Failed to remove '%1'. Error: %2").arg(www, error);
    }
    // mkpath() also succeeds when the folder is already there, so an old folder that could not be
    // removed is used again.
    if (!cache.mkpath(QStringLiteral("www"))) {
        qWarning().noquote() << QStringLiteral("Failed to mkpath '%1' under '%2'").arg(QStringLiteral("www"), cache.absolutePath());
        return false;
    }
    // cd() moves only this copy; cache keeps naming the parent folder for the messages.
    QDir target(cache);
    if (!target.cd(QStringLiteral("www"))) {
        qWarning().noquote() << QStringLiteral("Failed to cd into '%1' under '%2'").arg(source.path(), cache.absolutePath());
        return false;
    }
    _homeUrl = QUrl::fromLocalFile(target.absoluteFilePath(QStringLiteral("home.html")));
    qDebug() << "homeUrl=" << _homeUrl;
    if (!copyFolder(source.path(), target.absolutePath()))
        qWarning().noquote() << QStringLiteral("Failed to duplicate '%1' to '%2'").arg(source.path(), target.absolutePath());
    // This must be the same folder that _homeUrl points into; move one and the other has to
    // follow.
    WebBrowserCore::admitLocalFolder(target.absolutePath());
    return true;
}

// Copies a tree by calling itself for each subfolder; the destination must already exist. A file
// that fails does not stop the others: it turns the result false, and each level above logs its
// own folder as failed in turn.
bool ZTPApplication::copyFolder(const QString &source, const QString &destination)
{
    bool ok = true;
    const QDir from(source);
    const QDir to(destination);
    // NoDotAndDotDot is what ends the recursion: without it "." would lead back into the same
    // folder.
    const QFileInfoList entries =
        from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = to.absoluteFilePath(entry.fileName());
        if (entry.isDir()) {
            // The subfolder is made before the recursion because QFile::copy() creates no folders.
            if (!to.mkpath(entry.fileName()))
                continue;
            if (!copyFolder(entry.absoluteFilePath(), target)) {
                qWarning().noquote() << QStringLiteral("Failed to copy '%1' to '%2'").arg(entry.absoluteFilePath(), target);
                ok = false;
            }
            continue;
        }
        // QFile::copy() never overwrites, which is why setupHomePage() clears the old folder
        // first.
        if (!QFile::copy(entry.absoluteFilePath(), target)) {
            qWarning().noquote() << QStringLiteral("Failed to copy '%1' to '%2'").arg(entry.absoluteFilePath(), target);
            ok = false;
            continue;
        }
        // Resource files come read-only; the copy is replaced at the next start.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return ok;
}

} // namespace zentrel
