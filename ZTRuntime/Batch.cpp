/*
 * Stores a batch's attributes and hands out its script files in the order they were added.
 * setAttribute sends each value to a parser that fills the matching field, and ids it does not
 * list go to Element. addFile appends resolved paths, and selectNextScript walks them with _next,
 * the position that hasScriptsLeft also reads.
 */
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
        return parseGroupsAttribute(command.value, 0, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_SESSIONS:
        return parseGroupsAttribute(command.value, 2, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_SUBJECTS:
        return parseGroupsAttribute(command.value, 3, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_GROUPASSIGNMENT: {
        bool handled = false;
        return parseTableAttribute(command, _groupAssignment, handled);
    }
    case MEM_SELECTIONMODE:
        // A repeated attribute reuses the same list. The list exists before the value is parsed,
        // so scriptOrder() is not null even after a value that fails.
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

void Batch::addFile(const QString &scriptFolder, const QString &path)
{
    _files << Path::resolvePath(path, scriptFolder);
}

QString Batch::selectNextScript()
{
    // _next advances only while a path is left: with two files the calls give index 0, index 1,
    // then empty texts while _next stays 2.
    return _next < _files.size() ? _files.at(_next++) : QString();
}

void Batch::assignGroup(const QString &, const QString &, const QString &, int) {}

} // namespace zentrel
