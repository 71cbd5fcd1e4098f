// Include expansion and the close-tag step every reader of element tags shares.
#include "script/Script.h"

#include "flow/Include.h"
#include "net/Path.h"
#include "model/TagScanner.h"
#include "model/ZTKeywords.h"

namespace zentrel {

namespace {

// Restores the Script's current file when an expansion step returns.
class CurrentFileGuard
{
public:
    // The file is read at construction, so the guard has to be created before the step's first
    // setCurrentFile.
    explicit CurrentFileGuard(Script *script) : _script(script), _file(script->currentFile()) {}
    // Going through setCurrentFile brings the folder, URL and defining file back along with the
    // path.
    ~CurrentFileGuard() { _script->setCurrentFile(_file); }
    CurrentFileGuard(const CurrentFileGuard &) = delete;
    CurrentFileGuard &operator=(const CurrentFileGuard &) = delete;

private:
    // Not owned: the destructor calls through it, so the Script has to outlive the guard.
    Script *_script;
    QString _file;
};

const QLatin1String kIncludeOpen("<include");

} // namespace

bool Script::includesFile(const QString &path) const
{
    // By the file actually read: a link, a case variant or "sub/../" reaches the same record.
    return hasScriptFileKey(Path::fileIdentityKey(path));
}

// position is just past the opening tag's '>', and the result is where the caller's scan resumes.
// With a null element the body is only skipped: nothing is parsed and a missing close tag goes
// unreported.
int Script::parseElementBody(Element *element, const QString &text, int position, int type)
{
    int closeStart = -1;
    const int closeEnd = findElementCloseTag(text, position, type, closeStart);
    if (!element)
        return closeEnd;
    if (closeStart != -1) {
        element->parseAttributeText(text, position, closeStart);
        return closeEnd;
    }
    // The empty range runs the attribute parse on no text, so the element takes nothing from the
    // text that follows its open tag.
    element->parseAttributeText(text, position, position);
    if (element->hasName())
        element->reportErrorText(QStringLiteral("<%1 %2> missing close tag.").arg(element->typeName(), element->name()));
    else
        element->reportErrorText(QStringLiteral("<%1> missing close tag.").arg(element->typeName()));
    return closeEnd;
}

// Expands depth first. The file's key is recorded before its includes are looked for, which ends
// circular includes: if A includes B and B includes A, the inner call for A finds its key and
// returns at once.
void Script::processIncludes(const QString &path, const QString &text, const QVector<int> &droppedLineFeeds)
{
    const QString key = Path::fileIdentityKey(path);
    if (_scriptFileKeys.contains(key))
        return;
    CurrentFileGuard restore(this);
    setCurrentFile(path);
    earlyPass(text, droppedLineFeeds);
    _scriptFiles << new IncludeFile(nullptr, path, text, droppedLineFeeds);
    _scriptFileKeys.insert(key);
    if (!_scriptFilePaths.contains(path))
        _scriptFilePaths << path;

    TextLines lines(text, droppedLineFeeds);
    int from = 0;
    while (from >= 0) {
        const int found = text.indexOf(kIncludeOpen, from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        const int close = text.indexOf(QLatin1Char('>'), found + kIncludeOpen.size());
        if (close < 0)
            break;
        setCurrentFile(path);
        auto *include = new Include(QString());
        include->setDefiningFile(path);
        include->setDefiningLine(lines.lineAt(close));
        // from already lies behind this element when the preconditions are checked, so an include
        // that is turned down is passed over and the scan goes on. A negative result ends the
        // loop.
        from = parseElementBody(include, text, close + 1, IT_INCLUDE);
        include->parse();
        if (!include->preconditionsMet())
            continue;
        for (IncludeFile *file : include->files())
            processIncludes(file->path(), file->text(), file->droppedLineFeeds());
    }
}

} // namespace zentrel
