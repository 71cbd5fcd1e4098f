/*
 * Finds an eye tracker plug-in by name, loads its library, creates the tracker through two
 * resolved functions and connects it to this host. load() runs these steps in order and stops at
 * the first failure with a text in _lastError; unload() undoes whatever was reached. A connected
 * plug-in calls back through notify() and postSample(), which pass messages and gaze samples on to
 * the application. The function pointers are shared by all hosts, while the library handle and the
 * plug-in belong to one.
 */
#include "input/EyeTrackerHost.h"

#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "platform/Settings.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QThread>

namespace zentrel {

namespace {

// One pair for all hosts, as the plug-ins are.
CreateEyeTrackerFunction s_create = nullptr;
DestroyEyeTrackerFunction s_destroy = nullptr;

// The name becomes both a file name and a settings key, so slashes and dots are refused: "../x"
// fails, "gaze-1" passes. An empty name fails too.
bool isPluginName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(name).hasMatch();
}

// Only an absolute path to a file that is there reaches QLibrary, which would search the
// library paths for anything else.
QString existingPlugin(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isReadable())
        return QString();
    return info.absoluteFilePath();
}

// The value may be a list or a single string; both come back as a list, in stored order. A missing
// key gives an empty list, so the caller moves on to the next scope.
QStringList settingPaths(QSettings::Scope scope, const QString &name)
{
    QSettings settings(QSettings::IniFormat, scope, QStringLiteral("Halvorne"), QStringLiteral("Zentrel"));
    // Without this a user scope lookup would also return system entries, and the two scopes could
    // not be told apart.
    settings.setFallbacksEnabled(false);
    const QString key = QStringLiteral("EyeTrackers/") + name;
    if (!settings.contains(key)) {
        qDebug().noquote() << "Failed to find '" + name + "' under settings" << settings.fileName();
        return {};
    }
    const QVariant value = settings.value(key);
    return value.type() == QVariant::StringList ? value.toStringList() : QStringList{value.toString()};
}

} // namespace

EyeTrackerHost::EyeTrackerHost(EyeTrackerEngine *owner) : _owner(owner) {}

EyeTrackerHost::~EyeTrackerHost() { unload(); }

// The first existing file wins: the ZTEYETRACKERS folder, then the user's settings, then the
// system's. For "gaze-1" the folder is tried for "gaze-1.so"; if that is absent the search goes
// on. Settings entries are full file paths, and relative ones are skipped.
QString EyeTrackerHost::findPlugin(const QString &name)
{
    if (!isPluginName(name))
        return QString();
    const QString fileName = name + QStringLiteral(".so");
    const QString folder = qEnvironmentVariable("ZTEYETRACKERS");
    if (!folder.isEmpty()) {
        const QString inFolder = existingPlugin(QDir(folder).absoluteFilePath(fileName));
        if (!inFolder.isEmpty())
            return inFolder;
    }
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        const QStringList paths = settingPaths(scope, name);
        for (const QString &path : paths) {
            const QString found = existingPlugin(path);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

// Can be true after load() returned false, since a failure past the library step keeps the library
// held.
bool EyeTrackerHost::isLibraryLoaded() const { return _library && _library->isLoaded(); }

bool EyeTrackerHost::load(const QString &name)
{
    _lastError.clear();
    // Tests the library rather than the plug-in, so that what a failed earlier attempt left behind
    // is released as well.
    if (_library)
        unload();
    qDebug().noquote() << "load(" + name + ") gotBuiltin=" << "false";
    const QString path = findPlugin(name);
    if (path.isEmpty()) {
        _lastError = QStringLiteral("Unable to find eye tracker plugin '%1'!").arg(name);
        qDebug().noquote() << _lastError;
        return false;
    }
    _library = std::make_unique<QLibrary>(path);
    if (!_library->load()) {
        _lastError = QStringLiteral("Failed to load eye tracker: %1 Error: %2").arg(_library->fileName(), _library->errorString());
        qDebug().noquote() << _lastError;
        return false;
    }
    qDebug().noquote() << "\tLoaded library";
    s_create = reinterpret_cast<CreateEyeTrackerFunction>(_library->resolve("CreateEyeTracker"));
    s_destroy = reinterpret_cast<DestroyEyeTrackerFunction>(_library->resolve("DestroyEyeTracker"));
    if (!s_create) {
        _lastError = QStringLiteral("Failed to resove CreateEyeTracker from %1!").arg(name);
        return false;
    }
    if (!s_destroy) {
        _lastError = QStringLiteral("Failed to resove DestroyEyeTracker from %1!").arg(name);
        return false;
    }
    EyeTrackerPlugin *plugin = nullptr;
    const bool created = s_create(&plugin);
    qDebug().noquote() << "_createPlugin() res=" << created << " eyeTracker=" << static_cast<void *>(plugin);
    if (!created) {
        _lastError = QStringLiteral("Failed to create eye tracker from %1!").arg(name);
        return false;
    }
    if (!plugin) {
        _lastError = QStringLiteral("Failed to create eye tracker from %1! Got success, but no eye tracker pointer.").arg(name);
        return false;
    }
    // Stored before setHost(), so that if the plug-in refuses the host, unload() still finds it
    // and destroys it.
    _plugin = plugin;
    qDebug().noquote() << QString::asprintf("_eyeTracker(%p)->setHost(%p)", static_cast<void *>(_plugin),
                                            static_cast<void *>(static_cast<IZTEyeTrackerHost *>(this)));
    if (!_plugin->setHost(this)) {
        _lastError = QStringLiteral("Failed to set eye tracker host from %1!").arg(name);
        return false;
    }
    return true;
}

void EyeTrackerHost::unload()
{
    _lastError.clear();
    // The pair serves every host of the plug-in: it goes only with the library's last user, and
    // each host gives its own plug-in back and its hold on the library up, or the library
    // stays loaded for good.
    if (_plugin && s_destroy)
        s_destroy(_plugin);
    _plugin = nullptr;
    if (_library && _library->isLoaded()) {
        // While another QLibrary still holds the same file this returns false: with two hosts, the
        // first keeps the pair for the second and records an error text, and the second clears the
        // pair.
        if (_library->unload()) {
            s_destroy = nullptr;
            s_create = nullptr;
        } else {
            _lastError = QStringLiteral("Failed to unload eye tracker: %1! Error: %2").arg(_library->fileName(), _library->errorString());
        }
    }
    // Destroying a QLibrary does not unload it, hence the explicit call above.
    _library.reset();
}

bool EyeTrackerHost::forwardToPlugin() { return _plugin && _plugin->savesGazeData(); }

void EyeTrackerHost::notify(int type, const char *text)
{
    // Copied into a QString here because the queued call may run after the caller's buffer is
    // gone. Null text becomes an empty message.
    const QString message = QString::fromUtf8(text ? text : "");
    auto post = [type, message] {
        postNotification(Notification::create(NotificationType(type), ErrText, errorText(ErrText).arg(message), IT_EYETRACKER,
                                              QString(), QString()));
    };
    QCoreApplication *app = QCoreApplication::instance();
    // Every notification is posted on the GUI thread; plug-ins call from threads of their own.
    if (!app || QThread::currentThread() == app->thread())
        post();
    else
        QMetaObject::invokeMethod(app, post, Qt::QueuedConnection);
}

bool EyeTrackerHost::postSample(const GazeSample *sample)
{
    if (!sample)
        return false;
    return ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(*sample));
}

} // namespace zentrel
