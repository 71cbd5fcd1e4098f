#include "Batch.h"

#include "Path.h"

namespace zentrel {

void Batch::addFile(const QString &scriptFolder, const QString &path)
{
    _files << Path::resolvePath(path, scriptFolder);
}

QString Batch::selectNextScript()
{
    return _next < _files.size() ? _files.at(_next++) : QString();
}

void Batch::assignGroup(const QString &, const QString &, const QString &, int) {}

} // namespace zentrel
