/*
 * Names script files to include and reads each one only when its text is first asked for. Include
 * collects the files and the preconditions from its attributes; IncludeFile resolves its own path,
 * loads and decodes the bytes, strips them and caches the result. Errors are reported through the
 * owning Include.
 */
#include "flow/Include.h"

#include "script/ErrorTable.h"
#include "net/Path.h"
#include "script/Script.h"
#include "script/ScriptText.h"
#include "values/ScriptValue.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"

namespace zentrel {

// Without an owner the object counts as loaded from the start, so text() returns the given text
// and never opens a file.
IncludeFile::IncludeFile(Include *owner, const QString &path, const QString &text,
                         const QVector<int> &droppedLineFeeds)
    : _owner(owner), _givenPath(path), _text(text), _droppedLineFeeds(droppedLineFeeds), _loaded(owner == nullptr)
{
}

QString IncludeFile::path()
{
    if (!_pathResolved) {
        // Set before the expansion, so a call that comes back here while the expressions are
        // evaluated returns at once instead of recursing.
        _pathResolved = true;
        _resolvedPath = _givenPath;
        if (_owner && hasInlineExpressions(_givenPath))
            _owner->expandInlineExpressions(_givenPath, _resolvedPath, _owner->expressionCache());
    }
    return _resolvedPath;
}

QString IncludeFile::text()
{
    if (_loaded)
        return _text;
    // Set before reading, so a file that fails is reported once and later calls return the stored
    // blank.
    _loaded = true;
    const QString file = path();
    QByteArray bytes;
    if (!Path::loadFile(bytes, file)) {
        if (_owner)
            _owner->reportScriptError2(ErrUnableToOpenFileBecause, file, lastFileErrorText());
        _text = QStringLiteral(" ");
        return _text;
    }
    const QString extension = Path::getFileExtension(file);
    const int mode = Path::isCurrentFormatExtension(extension) ? 0 : 4;
    QString decoded;
    // A decoding failure is only a warning: whatever was decoded is still stripped and used.
    if (!decodeText(bytes, decoded, mode) && _owner)
        _owner->reportScriptWarning(ErrNoValidEncoding, file);
    _text = extractUserManual(decoded, &_droppedLineFeeds);
    return _text;
}

Include::Include(const QString &name) : Element(IT_INCLUDE, name.isEmpty() ? nextIncludeName() : name) {}

Include::~Include() { qDeleteAll(_files); }

bool Include::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FILE:
        return parseIncludeFile(command.value);
    case MEM_PRECONDITION:
        return parseExpressionAttribute(_preconditions, command.value);
    default:
        return Element::setAttribute(command);
    }
}

bool Include::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId != PROP_FILE)
        return Element::getProperty(propertyId, value, index);
    if (index < 0 || index >= _files.size())
        return false;
    value = _files.at(index)->path();
    return true;
}

bool Include::addFile(const QString &path)
{
    Script *script = Script::current();
    const QString resolved = Path::resolvePath(path, script ? script->currentFolder() : QString());
    if (resolved.isEmpty() || (script && script->includesFile(resolved)))
        return false;
    _files << new IncludeFile(this, resolved);
    return true;
}

bool Include::preconditionsMet()
{
    // Stops at the first condition that is false, so later ones are not evaluated. With no
    // preconditions the result is true.
    for (ScriptExpression &condition : _preconditions) {
        if (!condition.evaluate().toBool())
            return false;
    }
    return true;
}

} // namespace zentrel
