#include "Batch.h"

#include "List.h"
#include "Path.h"

namespace zentrel {

bool Batch::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FILE:
        return parseFileAttribute(command.value);
    case MEM_DIRECTORY:
        return parseDirectoryAttribute(command.value, _folders);
    case MEM_GROUPS:
        return parseGroups(command.value, 0);
    case MEM_SESSIONS:
        return parseGroups(command.value, 2);
    case MEM_SUBJECTS:
        return parseGroups(command.value, 3);
    case MEM_GROUPASSIGNMENT: {
        bool handled = false;
        return parseTableAttribute(command, _groupAssignment, handled);
    }
    case MEM_SELECTIONMODE:
        if (!_scriptOrder)
            _scriptOrder = new List(this, qualifiedItemName(this, QStringLiteral("scripts")), true);
        return parseSelectionMode(command.value, _scriptOrder);
    case MEM_REQUIREDPERMISSIONS:
        return parseRequiredPermissions(command.value);
    case MEM_ONSCRIPTBEGIN:
        return parseExpressionAttribute(_onScriptBegin, command.value);
    case MEM_ONSCRIPTEND:
        return parseExpressionAttribute(_onScriptEnd, command.value);
    default:
        return Element::setAttribute(command);
    }
}

bool Batch::parseGroups(const QString &value, int assignment)
{
    QList<int> numbers;
    int count = 0;
    if (!parseSubjectsAttribute(value, numbers, count))
        return false;
    _groupNumbers = numbers;
    _groupCount = count;
    // The attribute names the assignment unless /groupassignment did.
    if (_groupAssignment == -1)
        _groupAssignment = assignment;
    return true;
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
