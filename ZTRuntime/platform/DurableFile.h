// Replacing a file so that a crash leaves either the old or the new contents, never a torn one:
// a temporary beside it, fsync, rename over it, fsync of the folder.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace zentrel {

// Writes bytes as the whole new contents of path. ownerOnly gives the file mode 0600. On failure
// error holds the file's error text and the old file is untouched.
// opened, when given, tells a failure to open the file from a failure to write it.
bool replaceFileDurably(const QString &path, const QByteArray &bytes, bool ownerOnly, QString &error,
                        bool *opened = nullptr);
// fsync of a folder, so that a rename or a new entry in it survives a crash.
bool syncDirectory(const QString &folder);

} // namespace zentrel
