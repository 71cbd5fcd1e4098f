/*
 * Turns a list of script paths into a pool of indexes and hands the paths out one at a time.
 * Attributes and properties fill the folder and file lists; validate() then searches the folders
 * and gives the selector one item per file, so it has to run before selectNextScript() can draw
 * anything. A draw yields an index, which is mapped back to a path in the file list. Separately,
 * assignGroup() works out the participant's group number, and isSelectedForGroup() compares it
 * with the numbers the batch was given, so the assignment must come first.
 */
#include "flow/Batch.h"

#include "app/Environment.h"
#include "flow/List.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/ScriptLoad.h"

namespace zentrel {

namespace {

// An element without an owning script falls back on the current one. That may be null too, which
// is why the callers test the result.
Script *batchScriptOf(const Element *element)
{
    return element->owningScript() ? element->owningScript() : Script::current();
}

bool isBatchIndex(int index, int size) { return index >= 0 && index < size; }

} // namespace

Batch::Batch(const QString &name) : Element(IT_BATCH, name.isEmpty() ? nextBatchName() : name)
{
    // The selector is made here, not in validate(), because /selectionmode is read earlier and
    // needs a list to configure.
    _scriptOrder = new List(this, qualifiedItemName(this, QStringLiteral("selector")), true);
    _scriptOrder->setSelectMethod(List::MethodSequence);
}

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

// Only files of the running chain are refused. A path listed twice gives two entries, and
// validate() then makes two items of it.
bool Batch::addFile(const QString &auxiliary, const QString &path)
{
    Script *script = batchScriptOf(this);
    const QString resolved = Path::resolvePath(path, script ? script->currentFolder() : QString());
    if (isInScriptChain(script, resolved)) {
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("file"));
        }
        // Posted past the element's own messages: the batch still runs its other files, so the
        // build must not fail over it.
        postNotification(Notification::createForElement(
            NotificationType::ScriptError, ErrNone,
            QStringLiteral("Batch file '%1' is already in list. This is an infinite recursion.").arg(resolved),
            this, QStringLiteral("file")));
        return false;
    }
    _files.append({resolved, auxiliary});
    return true;
}

void Batch::validate()
{
    if (!_folders.isEmpty()) {
        if (isDesktopMode()) {
            static const QStringList suffixes{QStringLiteral(".zen"), QStringLiteral(".exp"), QStringLiteral(".ztx"),
                                              QStringLiteral(".ztxc")};
            // The answer of addFile() is ignored on purpose here: a folder may hold the running
            // script itself, and that file is left out while the rest still join.
            for (const QString &folder : qAsConst(_folders)) {
                QStringList found;
                Path::findFilesRecursive(folder, suffixes, found);
                for (const QString &file : qAsConst(found))
                    addFile(QString(), file);
            }
        } else {
            // Outside desktop mode the folders are reported and not searched, but the files listed
            // by name still reach the pool below.
            if (Script *script = batchScriptOf(this)) {
                script->setCurrentElement(this);
                script->setCurrentAttributeName(QStringLiteral("directory"));
            }
            reportErrorText(QStringLiteral("This attribute is not valid for web directories."));
        }
    }
    // Clearing first keeps old items from piling up if this runs again. Three files give the items
    // 0, 1 and 2, and the pool is built only once all of them are in.
    _scriptOrder->clearItems();
    for (int i = 0; i < _files.size(); ++i)
        _scriptOrder->appendItemValue(ScriptExpression(ScriptValue(qint64(i))));
    _scriptOrder->buildPool();
}

bool Batch::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CURRENTGROUPNUMBER:
        value = qint64(_currentGroupNumber);
        return true;
    case PROP_CURRENTSCRIPT:
        value = _currentScript;
        return true;
    case PROP_GROUPCOUNT:
        value = qint64(_groupCount);
        return true;
    // Both lists are indexed from 0.
    case PROP_DIRECTORY:
        // An index outside the list, -1 included, answers false and leaves value untouched.
        if (!isBatchIndex(index, _folders.size()))
            return false;
        value = _folders.at(index);
        return true;
    case PROP_FILE:
        if (!isBatchIndex(index, _files.size()))
            return false;
        value = _files.at(index).path;
        return true;
    default:
        return Element::getProperty(propertyId, value, index);
    }
}

bool Batch::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_DIRECTORY:
        // Index -1 means append, while any other index must name an existing entry: with two
        // folders 0 and 1 replace, and 2 is refused. The folder is only noted here; its files are
        // searched for in validate().
        if (index == -1) {
            _folders.append(value.toString());
            return true;
        }
        if (!isBatchIndex(index, _folders.size()))
            return false;
        _folders[index] = value.toString();
        return true;
    case PROP_FILE:
        // The new file gets no item in the selector, because only validate() fills that. Replacing
        // an entry below needs no new item: the pool holds indexes, so the next draw of that index
        // reads the new path.
        if (index == -1)
            return addFile(QString(), value.toString());
        if (!isBatchIndex(index, _files.size()))
            return false;
        // Kept as written: the runner resolves it and refuses a file of the running chain.
        _files[index].path = value.toString();
        return true;
    default:
        return Element::setProperty(propertyId, value, index);
    }
}

QString Batch::selectNextScript()
{
    if (_scriptOrder->unselectedCount() < 1)
        return QString();
    const ScriptValue *selected = _scriptOrder->select(true);
    // An expression pointing outside the pool leaves the selection empty, which as a number
    // would name the first file.
    if (!selected || selected->isEmpty())
        return QString();
    const qint64 index = selected->toInteger();
    // With three files only 0 to 2 name an entry, so 3 or -1 gives an empty text. The test also
    // comes before the cast to int, so a large number cannot be cut down to a valid index.
    if (index < 0 || index >= _files.size())
        return QString();
    return _files.at(int(index)).path;
}

bool Batch::hasScriptsLeft() const { return _scriptOrder->unselectedCount() > 0; }

void Batch::runHandlers(const QList<ScriptExpression> &handlers)
{
    // Each handler is evaluated on a copy, in list order, and its result is dropped.
    for (ScriptExpression handler : handlers)
        handler.evaluate();
}

void Batch::fireOnScriptBegin() { runHandlers(_onScriptBegin); }

void Batch::fireOnScriptEnd() { runHandlers(_onScriptEnd); }

void Batch::assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                        int randomNumber)
{
    const Script *script = batchScriptOf(this);
    // Without a script there is nothing to parse the ids, and the number falls back to 0.
    _currentGroupNumber = script ? script->parseSubjectId(groupId, subjectId, sessionId, randomNumber, _groupCount,
                                                          _groupAssignment)
                                 : 0;
}

bool Batch::isSelectedForGroup() const
{
    // No numbers means the batch applies to every group. With the numbers 1 and 3, group 3 is
    // selected and group 2 is not.
    return _groupNumbers.isEmpty() || _groupNumbers.contains(_currentGroupNumber);
}

QStringList Batch::files() const
{
    QStringList paths;
    for (const FileEntry &entry : _files)
        paths << entry.path;
    return paths;
}

} // namespace zentrel
