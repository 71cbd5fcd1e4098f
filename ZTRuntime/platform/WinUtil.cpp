#include "platform/WinUtil.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTouchDevice>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zentrel {

namespace {

QString bareExecutableName(QString name)
{
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool sameExecutable(const QString &a, const QString &b)
{
    return bareExecutableName(a).compare(bareExecutableName(b), Qt::CaseInsensitive) == 0;
}

QString procPath(qint64 pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The executable's path; for processes of other users only the short command name is readable.
QString processExecutable(qint64 pid)
{
    const QString target = QFileInfo(procPath(pid, "exe")).symLinkTarget();
    if (!target.isEmpty())
        return target;
    QFile comm(procPath(pid, "comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return QString();
}

qint64 parentProcess(qint64 pid)
{
    QFile status(procPath(pid, "status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    }
    return -1;
}

bool isLandscape(int orientation) { return orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation; }
bool isPortrait(int orientation) { return orientation == Qt::PortraitOrientation || orientation == Qt::InvertedPortraitOrientation; }

} // namespace

quint32 lastErrorText(QString &text, const QString &moduleName)
{
    Q_UNUSED(moduleName);
    const int code = errno;
    if (code != 0)
        text = QString::fromLocal8Bit(std::strerror(code));
    return quint32(code);
}

quint32 lastWinInetErrorText(QString &text)
{
    Q_UNUSED(text);
    return 0;
}

bool findRunningProcessPath(const QString &exeName, QString &path)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString exe = processExecutable(pid);
        if (!exe.isEmpty() && sameExecutable(QFileInfo(exe).fileName(), exeName)) {
            path = exe;
            return true;
        }
    }
    return false;
}

bool isProcessOrAncestorNamed(const QString &exeName, qint64 processId, QList<qint64> *visited)
{
    QList<qint64> seen;
    if (!visited)
        visited = &seen;
    const qint64 pid = processId == 0 ? qint64(::getpid()) : processId;
    if (pid <= 0 || visited->contains(pid))
        return false;
    visited->append(pid);
    const QString exe = processExecutable(pid);
    if (!exe.isEmpty() && sameExecutable(QFileInfo(exe).fileName(), exeName))
        return true;
    const qint64 parent = parentProcess(pid);
    return parent > 0 && isProcessOrAncestorNamed(exeName, parent, visited);
}

bool setDisplayAutoRotation(int orientation)
{
    Q_UNUSED(orientation);
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("setDisplayAutoRotation: this system has no display auto-rotation preference");
    }
    return false;
}

void OrientationRequest::handleAvailableGeometryChanged(const QRect &newAvailableGeometry) const
{
    qDebug() << "setRequestedOrientation availableGeometryChanged(" << newAvailableGeometry << ")";
    bool hasShape = true;
    if (isPortrait(_requested))
        hasShape = newAvailableGeometry.height() >= newAvailableGeometry.width();
    else if (isLandscape(_requested))
        hasShape = newAvailableGeometry.width() > newAvailableGeometry.height();
    if (hasShape && _loop) {
        QEventLoop *loop = _loop;
        QTimer::singleShot(960, loop, [loop] { loop->quit(); });
    }
}

namespace {

struct InputInventory {
    QStringList keyboardLines;
    QStringList touchLines;
    bool hasKeyboard = true;
    bool isTouch = false;
};

const InputInventory &inputInventory()
{
    static const InputInventory inventory = [] {
        // First form: no device lines yet; a keyboard is assumed, touch is a registered screen.
        InputInventory gathered;
        for (const QTouchDevice *device : QTouchDevice::devices()) {
            if (device->type() == QTouchDevice::TouchScreen)
                gathered.isTouch = true;
        }
        return gathered;
    }();
    return inventory;
}

} // namespace

QStringList keyboardInventoryText() { return inputInventory().keyboardLines; }
QStringList touchInventoryText() { return inputInventory().touchLines; }
bool hasHardwareKeyboard() { return inputInventory().hasKeyboard; }
bool isTouchDevice() { return inputInventory().isTouch; }

} // namespace zentrel
