#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zentrel {

bool syncDirectory(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool replaceFileDurably(const QString &path, const QByteArray &bytes, bool ownerOnly, QString &error, bool *opened)
{
    error.clear();
    if (opened)
        *opened = false;
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile loses a write cut short by a full disk and commits the
    // torn file; unbuffered, the short count comes back from write itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    if (opened)
        *opened = true;
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        // The engine stops at the failing write and reports only how far it came.
        const int cause = errno;
        error = file.error() == QFileDevice::NoError && cause != 0 ? qt_error_string(cause) : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

} // namespace zentrel
