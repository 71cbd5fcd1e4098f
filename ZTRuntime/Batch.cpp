#include "Batch.h"

#include "Path.h"

namespace zentrel {

bool Batch::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FILE:
        return parseFileAttribute(command.value);
    case MEM_DIRECTORY:
        return parseDirectoryAttribute(command.value, _folders);
    case MEM_SUBJECTS:
        return parseSubjectsAttribute(command.value, _subjects, _subjectTotal);
    case MEM_REQUIREDPERMISSIONS:
        return parseRequiredPermissions(command.value);
    case MEM_ONSCRIPTBEGIN:
        return parseExpressionAttribute(_onScriptBegin, command.value);
    case MEM_ONSCRIPTEND:
        return parseExpressionAttribute(_onScriptEnd, command.value);
    default:
        // First form: /selectionmode, /groups, /groupassignment and /sessions are taken unread.
        return command.id >= 0 || Element::setAttribute(command);
    }
}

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
