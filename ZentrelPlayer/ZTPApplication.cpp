// Start-up of the player: construction, the second phase (single-instance lock and server,
// managers, main window, scheme registration), the hand-over of a second start and the clean-up.
#include "ZTPApplication.h"

#include "ZTPDataManager.h"
#include "ZTPTestManager.h"
#include "ZTPlayerMainWindow.h"
#include "platform/SchemeRegistration.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/WebBrowserCore.h"
#include "net/ZTNetwork.h"

#include <QDataStream>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

namespace zentrel {

namespace {

// Not owned. The constructor sets it, and the destructor clears it if it still points to the
// object being destroyed.
ZTPApplication *s_instance = nullptr;
// Bounds the connection to the first instance, each single wait for written bytes, and the whole
// receipt of a message.
constexpr int kHandOverWaitMs = 30000;
// Limits on what a sender may announce, tested before memory for a string is allocated. 1u << 20
// bytes hold 524288 UTF-16 units.
constexpr quint32 kMaxArguments = 1024;
constexpr quint32 kMaxArgumentBytes = 1u << 20;

// Two starts have to arrive at the same folder, or each would lock a file of its own and both
// would count as primary.
QString lockFolder()
{
    QDir cache;
    if (cacheDirectory(cache))
        return cache.absolutePath();
    return QDir::tempPath();
}

} // namespace

ZTPApplication::ZTPApplication(int &argc, char **argv) : ZTRuntimeApplication(argc, argv)
{
    // Names both the lock file and the socket. «My App», «a.b» and 2 give «My-Appa-b2». The major
    // version is part of the key, so different major versions can run side by side, while starts
    // of the same one share a lock.
    _singletonKey = applicationName() + organizationDomain() + QString::number(majorVersion());
    _singletonKey.replace(QRegularExpression(QStringLiteral("[\\s\\.]")), QStringLiteral("-"));
    _lockFile = std::make_unique<QLockFile>(QDir(lockFolder()).absoluteFilePath(QStringLiteral("%1-Lock").arg(_singletonKey)));
    // With 0 a lock does not expire by age. Under Qt's default of 30 seconds, a second start could
    // take the lock of a long-running player for a stale one.
    _lockFile->setStaleLockTime(0);
    s_instance = this;
    qDebug().noquote() << "organizationName" << organizationName();
    qDebug().noquote() << "organizationDomain" << organizationDomain();
    qDebug().noquote() << "applicationVersion" << applicationVersion();
    qDebug().noquote() << "applicationName" << applicationName();
    // Silences font warnings while the icon loads. setFilterRules() replaces the rules set by an
    // earlier call, so the second call turns the warnings on again.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.fonts.warning=false"));
    setWindowIcon(QIcon(QStringLiteral(":/images/zentrel.svg")));
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.fonts.warning=true"));
    _testMode = playerSetting(Setting::TestMode).toBool();
    _automaticDataUpload = playerSetting(Setting::AutomaticDataUpload).toBool();
    if (ZTNetwork *network = ZTNetwork::instance())
        connect(network, &ZTNetwork::networkReachableChanged, this, &ZTPApplication::networkReachableChanged);
}

ZTPApplication::~ZTPApplication()
{
    // After handleCleanup() the guarded pointer is null and nothing happens here. Otherwise the
    // window goes now, while the base application object that widgets depend on still exists.
    if (_mainWindow)
        delete _mainWindow.data();
    if (s_instance == this)
        s_instance = nullptr;
}

ZTPApplication *ZTPApplication::instance() { return s_instance; }

ZTPlayerMainWindow *ZTPApplication::mainWindow() const { return _mainWindow.data(); }

// The first instance listens at this path and a later start connects to it, so both have to get
// the same answer. An empty result means that no private folder was found.
QString ZTPApplication::serverPath() const
{
    // The socket goes only into a folder of this user that nobody else may enter.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo folder(runtime);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // isDir() follows links, hence the separate link test. A single group or other bit, as in
    // 0750, rejects the folder, and the temporary folder is tried instead.
    if (!runtime.isEmpty() && folder.isDir() && !folder.isSymLink() && folder.ownerId() == ::getuid()
        && !(folder.permissions() & others))
        return QDir(runtime).absoluteFilePath(_singletonKey);
    QDir temp;
    // The program's temporary folder is the user's own (0700).
    if (tempDirectory(temp))
        return temp.absoluteFilePath(_singletonKey);
    return QString();
}

// _quitting turns true in handleCleanup(), earlier than Qt's own flag, which comes with the
// destruction of the application object.
bool ZTPApplication::isClosingDown() const { return _quitting || QCoreApplication::closingDown(); }

// False means that start-up failed. True does not mean that this is the first instance: the
// compress option, a refused test run and a completed hand-over return true as well, with an exit
// already queued for the event loop.
bool ZTPApplication::finishInitialization()
{
    printNotificationToConsole(NotificationType::Text, QStringLiteral("%1 %2.%3 (%4 %5)")
                                                           .arg(applicationDisplayName(), zentrel::applicationVersion(),
                                                                buildNumber(), releaseDate(), releaseTime()));
    // The compress option needs no instance of its own and never hands over.
    const CommandLine commandLine = parseCommandLine(arguments());
    if (commandLine.ok && commandLine.compress) {
        const int code = compressFile(commandLine.positional);
        // Queued because exit() has no effect before the event loop runs; the timer fires once it
        // does and passes the code on.
        QTimer::singleShot(0, this, [code] { QCoreApplication::exit(code); });
        return true;
    }
    // Does not wait for the lock. It has to be held before setupLocalServer(), which removes
    // whatever socket lies at the path.
    if (!_lockFile->tryLock(0)) {
        if (commandLine.ok && commandLine.test) {
            // A test run needs the player to itself: its outcome could not be told otherwise.
            printNotificationToConsole(NotificationType::Text, QStringLiteral("Another Zentrel Player is running."));
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
            return true;
        }
        qDebug() << "Sending to primary instance.";
        return sendToPrimary();
    }
    if (!setupLocalServer()) {
        qWarning() << "Failed to setup Primary singleton instance!";
        return false;
    }
    // Managers or a window handed in earlier through adoptManagers() or adoptMainWindow() end the
    // program here, since qFatal() aborts.
    if (_testManager || _dataManager || _mainWindow)
        qFatal("Trying to re-finish initialization! This shouldn't happen!");
    // The managers are children of the application and go with it. The window has no parent, so
    // handleCleanup() or the destructor has to delete it.
    _testManager = new ZTPTestManager(this);
    _dataManager = new ZTPDataManager(this);
    _mainWindow = new ZTPlayerMainWindow;
    mainWidget = _mainWindow.data();
    connect(this, &QCoreApplication::aboutToQuit, this, &ZTPApplication::handleCleanup);
    QString logPath;
    Logger *logger = Logger::instance();
    if (!logger || !logger->logFilePath(logPath)) {
        qWarning() << "Failed to setup logger log file path!";
        return false;
    }
    _logFileUrl = QUrl::fromLocalFile(logPath);
    // The log page shows through the browser's own scheme, as do the home page and the error page.
    WebBrowserCore::admitLocalPage(logPath);
    registerSchemes();
    // Closing the last window does not end the program; that takes an explicit quit or exit.
    setQuitOnLastWindowClosed(false);
    // Loading is a chain: tests, then data, then prepare(). The links are made before the timer is
    // set, and the first step runs from the event loop after this method has returned.
    connect(_testManager, &ZTPTestManager::loadComplete, _dataManager, &ZTPDataManager::startLoad);
    connect(_dataManager, &ZTPDataManager::loadComplete, this, &ZTPApplication::prepare);
    QTimer::singleShot(0, _testManager, &ZTPTestManager::startLoad);
    log(QStringLiteral("AutomaticDataUpload=%1").arg(_automaticDataUpload ? 1 : 0));
    return true;
}

// Ownership passes to the application through the parent. Null is accepted and leaves that pointer
// null.
void ZTPApplication::adoptManagers(ZTPTestManager *tests, ZTPDataManager *data)
{
    _testManager = tests;
    _dataManager = data;
    if (tests)
        tests->setParent(this);
    if (data)
        data->setParent(this);
}

void ZTPApplication::adoptMainWindow(ZTPlayerMainWindow *window)
{
    _mainWindow = window;
    mainWidget = window;
    QString logPath;
    // Skipped when the log URL is already set, so the page is not admitted twice. Without a log
    // path the URL stays empty.
    if (_logFileUrl.isEmpty() && Logger::instance() && Logger::instance()->logFilePath(logPath)) {
        _logFileUrl = QUrl::fromLocalFile(logPath);
        WebBrowserCore::admitLocalPage(logPath);
    }
}

bool ZTPApplication::isPrimary() const { return _lockFile && _lockFile->isLocked(); }

bool ZTPApplication::setupLocalServer()
{
    const QString path = serverPath();
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to setup local singleton server ") + _singletonKey
                                    + QStringLiteral("! Error: no private folder");
        return false;
    }
    // Only a stale socket can be here: the lock says no other instance runs.
    QLocalServer::removeServer(path);
    _localServer = new QLocalServer(this);
    // Has to come before listen(), which applies the option when it creates the socket.
    _localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_localServer, &QLocalServer::newConnection, this, &ZTPApplication::handleSingletonConnection);
    if (!_localServer->listen(path)) {
        qWarning().noquote() << QStringLiteral("Failed to setup local singleton server ") + _singletonKey
                                    + QStringLiteral("! Error: ") + _localServer->errorString();
        return false;
    }
    return true;
}

bool ZTPApplication::sendToPrimary()
{
    auto *socket = new QLocalSocket;
    // An empty path ends like a missing server: waitForConnected() returns false and the hand-over
    // fails.
    socket->connectToServer(serverPath(), QIODevice::WriteOnly);
    if (!socket->waitForConnected(kHandOverWaitMs)) {
        qWarning().noquote() << QStringLiteral("Failed waiting to connect to server! Error: ") + socket->errorString();
        delete socket;
        return false;
    }
    // From here on the socket deletes itself once disconnected, so the exits below only disconnect
    // it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    {
        QDataStream stream(socket);
        stream << arguments();
    }
    socket->flush();
    // One wait may write just a part, so it repeats until the buffer is empty. The limit holds for
    // each wait, not for the total.
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(kHandOverWaitMs)) {
            qWarning().noquote() << QStringLiteral("Failed waiting for bytes written to server! Error") + socket->errorString();
            socket->disconnectFromServer();
            return false;
        }
    }
    socket->disconnectFromServer();
    QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
    return true;
}

// Reads a QStringList as QDataStream writes it: a count, then for each string its byte length and
// big-endian UTF-16. Returns 1 when complete, 0 when bytes are still to come and -1 when a limit
// is broken. On 0 the transaction puts the bytes back, so the next call starts at the count again.
// The list stays empty unless the result is 1.
int ZTPApplication::readHandOver(QDataStream &stream, QStringList &list)
{
    list.clear();
    stream.startTransaction();
    quint32 count = 0;
    stream >> count;
    // A count cut short reads as 0 with an error status: it passes this test, skips the loop and
    // ends as 0 at the commit.
    if (count > kMaxArguments) {
        stream.abortTransaction();
        return -1;
    }
    QStringList read;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        quint32 bytes = 0;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok)
            break;
        // This length stands for a null string and is tested first, because the size limit below
        // would refuse it.
        if (bytes == 0xFFFFFFFFu) {
            read << QString();
            continue;
        }
        // An odd length cannot be UTF-16, which takes two bytes a unit.
        if (bytes > kMaxArgumentBytes || bytes % 2 != 0) {
            stream.abortTransaction();
            return -1;
        }
        QByteArray raw(int(bytes), Qt::Uninitialized);
        // A short read leaves the stream marked past its end, so the commit below rolls back and
        // the method returns 0.
        if (stream.readRawData(raw.data(), int(bytes)) != int(bytes)) {
            stream.setStatus(QDataStream::ReadPastEnd);
            break;
        }
        QString text(int(bytes / 2), Qt::Uninitialized);
        // The high byte comes first: 0x00 0x41 gives «A». Without the uchar casts, a byte from
        // 0x80 up could be sign-extended and spoil the high half.
        for (int c = 0; c < text.size(); ++c)
            text[c] = QChar(ushort((uchar(raw.at(2 * c)) << 8) | uchar(raw.at(2 * c + 1))));
        read << text;
    }
    if (!stream.commitTransaction())
        return 0;
    list = read;
    return 1;
}

// Takes one message per connection without blocking. The stream, the timer and the flags are used
// by slots that run after this call; the timer goes with the socket, and finish() deletes the
// stream.
void ZTPApplication::handleSingletonConnection()
{
    QLocalSocket *socket = _localServer ? _localServer->nextPendingConnection() : nullptr;
    if (!socket) {
        qWarning() << "Expected socket for new connect, but got nothing!";
        return;
    }
    qDebug() << "Received Singleton connection";
    // The message may come in pieces: read it whole in one transaction, or give up when the
    // sender leaves or the wait ends.
    auto *stream = new QDataStream(socket);
    stream->setVersion(QDataStream::Qt_5_6);
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Shared, because each lambda holds its own copies of what it captures and all of them have to
    // see the same state.
    auto done = std::make_shared<bool>(false);
    auto received = std::make_shared<bool>(false);
    // Every outcome ends here, and only the first call counts. *done is set before
    // disconnectFromServer(), which can emit disconnected at once and call back in; tryRead()
    // tests it too, before it would touch the deleted stream. A malformed, cut-off or late message
    // of which bytes were seen reaches handleHandOver() as an empty list.
    auto finish = [this, socket, stream, timer, done, received](const QStringList &list) {
        if (*done)
            return;
        *done = true;
        timer->stop();
        delete stream;
        // A connection that never sent a byte carries no request: it is ignored.
        if (*received) {
            qDebug() << "Received message: " << list;
            handleHandOver(list);
        }
        socket->disconnectFromServer();
        socket->deleteLater();
    };
    auto tryRead = [socket, stream, finish, done, received]() {
        if (*done)
            return;
        if (socket->bytesAvailable() > 0)
            *received = true;
        QStringList list;
        const int read = readHandOver(*stream, list);
        if (read != 0)
            finish(list);
    };
    connect(socket, &QLocalSocket::readyRead, this, tryRead);
    // The last bytes may arrive together with the disconnect, so one more read comes first. If
    // that completes the message, the finish() after it does nothing.
    connect(socket, &QLocalSocket::disconnected, this, [tryRead, finish]() {
        tryRead();
        finish(QStringList());
    });
    connect(timer, &QTimer::timeout, this, [finish]() { finish(QStringList()); });
    timer->start(kHandOverWaitMs);
    // Bytes that came in before readyRead was connected may bring no further signal, so they are
    // read now.
    if (socket->bytesAvailable() > 0)
        tryRead();
}

void ZTPApplication::registerSchemes()
{
    const QStringList schemes = applicationUrlSchemes();
    for (int i = 0; i < schemes.size(); ++i) {
        const QString &scheme = schemes.at(i);
        qDebug().noquote() << QStringLiteral("Register %1: scheme=%2 isLaunchScheme=>%3")
                                  .arg(i)
                                  .arg(scheme, isApplicationUrlScheme(scheme) ? "true" : "false");
        // Covers links opened inside this process; SchemeRegistration below handles registration
        // outside it. The slot is found by its name at run time, so renaming openDesktopUrl breaks
        // this without a compile error.
        QDesktopServices::setUrlHandler(scheme, this, "openDesktopUrl");
    }
    QString error;
    if (!SchemeRegistration::registerSchemes(QDir::toNativeSeparators(applicationFilePath()),
                                             QStringLiteral("URL:%1 %2").arg(applicationName()).arg(majorVersion()),
                                             schemes, error))
        qWarning().noquote() << QStringLiteral("The launch-link schemes could not be registered: ") + error;
}

void ZTPApplication::handleCleanup()
{
    qDebug() << this << "::handleCleanup() _mainWindow=" << _mainWindow.data();
    // Set first, so that isClosingDown() is already true for code that runs while the window
    // closes.
    _quitting = true;
    if (_mainWindow) {
        if (_mainWindow->isVisible())
            _mainWindow->close();
        // Read afresh after close(), which may have destroyed the window; deleting null does
        // nothing. The pointer is null afterwards, so the destructor does not delete again.
        delete _mainWindow.data();
    }
    if (_dataManager && _dataManager->isUploading())
        _dataManager->stopUploads();
    if (_testManager)
        _testManager->stopDownloads();
    // The handlers point to this object, so they are removed before it goes.
    for (const QString &scheme : applicationUrlSchemes())
        QDesktopServices::unsetUrlHandler(scheme);
    if (ZTNetwork *network = ZTNetwork::instance())
        network->abortPending();
}

} // namespace zentrel
