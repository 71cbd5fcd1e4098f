/*
 * Cuts the attribute text of a script tag into commands and applies them to the element. In the
 * first phase parseAttribute alternates between nextAttributeCommand, which finds where a command
 * starts, and findValueEnd, which finds where its value stops. In the second, parse sets defaults,
 * then applies the priority attributes and after them the remaining commands as written, each
 * going through applyCommand to the virtual setAttribute. The command list and its applied flags
 * link the two phases, so the text must be cut before parse runs.
 */
#include "model/Element.h"

#include "data/DataManager.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "model/ZTSchemaRegistry.h"

namespace zentrel {

namespace {

// Both codes are negative so that they cannot be mistaken for the position of a slash, which
// starts at 0.
constexpr int kScanOver = -1;
constexpr int kOwnCloseTag = -2;

bool nextNonBlankIs(const QString &text, int from, QChar c)
{
    const int q = skipBlanks(text, from);
    return q < text.size() && text.at(q) == c;
}

// Keeps the Script's message context as it was around a check that may change it.
class AttributeContextGuard
{
public:
    AttributeContextGuard() : _script(Script::current())
    {
        if (_script) {
            _element = _script->currentElement();
            _attribute = _script->currentAttributeName();
        }
    }
    ~AttributeContextGuard()
    {
        // Restores only if the same Script is still current; after a switch the saved pointer is
        // compared but not followed.
        if (_script && _script == Script::current()) {
            _script->setCurrentElement(_element);
            _script->setCurrentAttributeName(_attribute);
        }
    }

private:
    Script *_script;
    Element *_element = nullptr;
    QString _attribute;
};

void setAttributeContext(Element *element, const QString &attribute)
{
    if (Script *script = Script::current()) {
        script->setCurrentElement(element);
        script->setCurrentAttributeName(attribute);
    }
}

} // namespace

Element::Element(int type, const QString &name) : PropertyBag(type, name, nullptr, false)
{
    registerWithCurrentScript();
}

Element::Element(int type, PropertyBag *parent, const QString &name, bool owned)
    : PropertyBag(type, name, parent, owned)
{
    registerWithCurrentScript();
}

void Element::registerWithCurrentScript()
{
    if (Script *script = Script::current()) {
        // The shared cell holds a pointer to the Script, so the destructor can ask whether the
        // Script still exists without touching it. With no current Script the element stays
        // unregistered and owningScript returns null.
        _script = script->registryCell();
        script->registerElement(this);
    }
}

Element::~Element()
{
    if (Script *script = owningScript())
        script->unregisterElement(this);
}

bool Element::getProperty(int propertyId, ScriptValue &value, int index)
{
    Q_UNUSED(index)
    switch (propertyId) {
    case PROP_NAME: value = name(); return true;
    case PROP_TYPENAME: value = typeName(); return true;
    default: return false;
    }
}

void Element::parse()
{
    reportScriptProgress(QStringLiteral("Parsing %1").arg(typeName()));
    // Defaults go in first so that written attributes override them. An element without attributes
    // stops after this step: validate is not called and no finishing message appears.
    applyDefaults();
    if (!hasAttributes())
        return;
    // Clearing the applied flags lets a second parse apply the same commands again.
    resetAttributes();
    applyAttributes();
    validate();
    reportScriptProgress(QStringLiteral("Finished parsing %1").arg(typeName()));
}

bool Element::applyAttributes()
{
    if (const ZTTypeSchema *record = schema()) {
        for (int i = 0; i < priorityCount(); ++i) {
            const ZTSchemaEntry &entry = record->priorityAttributes[i];
            // applyAttributeById returns false here when the attribute was not written, not when
            // its value was rejected, so a mandatory attribute with a bad value does not raise
            // this error.
            if (!applyAttributeById(entry.id) && ((entry.flags & 0xff) & kEntryMandatory))
                reportScriptError(ErrMandatoryAttribute, attributeKeyword(entry.id));
        }
    }
    // Read afresh at every step: commands added meanwhile are applied too.
    for (int i = 0; i < _attributeCommands.size(); ++i) {
        if (_attributeCommands.at(i).applied)
            continue;
        // A copy, because setAttribute may add to the list and a reference into it could then
        // dangle. The size is tested again afterwards in case the list has shrunk.
        const AttributeCommand command = _attributeCommands.at(i);
        setAttributeContext(this, command.name);
        applyCommand(command);
        if (i < _attributeCommands.size())
            _attributeCommands[i].applied = true;
    }
    // The context is cleared before events are processed, so their handlers do not start with this
    // element as the message context.
    setAttributeContext(nullptr, QString());
    ZTRunLoop::processEventsOnce();
    return true;
}

void Element::resetAttributes()
{
    for (AttributeCommand &command : _attributeCommands)
        command.applied = false;
}

bool Element::applyAttributeById(int attributeId)
{
    // The range check also keeps -1 out, which would otherwise match the first command with an
    // unknown name.
    if (attributeId < 0 || attributeId >= kAttributeCount)
        return false;
    // Set before the lookup, so that the error for a missing mandatory attribute carries its name.
    setAttributeContext(this, attributeKeyword(attributeId));
    // Finds the first occurrence only. If a priority attribute is written twice, the second one is
    // applied later by the loop in applyAttributes.
    const int index = attributeCommandIndex(attributeId);
    if (index < 0)
        return false;
    const AttributeCommand command = _attributeCommands.at(index);
    applyCommand(command);
    if (index < _attributeCommands.size())
        _attributeCommands[index].applied = true;
    return true;
}

void Element::applyCommand(const AttributeCommand &command)
{
    const int stray = findStrayCommand(this, command.value);
    if (stray < 0) {
        setAttribute(command);
        return;
    }
    AttributeCommand own = command;
    // The part before the first stray slash is applied as the value, with id, name and priority
    // unchanged; the strays are reported afterwards.
    own.value = command.value.left(stray);
    setAttribute(own);
    AttributeContextGuard keepContext;
    for (int at = stray; at >= 0;) {
        reportStrayCommand(command.value, at);
        const int next = findStrayCommand(this, command.value.mid(at + 1));
        // The search ran on the text behind the slash, so its result is shifted back: a stray at 5
        // and a hit at 3 in the rest give 5 + 1 + 3 = 9.
        at = next < 0 ? -1 : at + 1 + next;
    }
}

void Element::reportStrayCommand(const QString &value, int position) { checkValueRest(this, value, position, -1); }

bool Element::setAttribute(const AttributeCommand &command)
{
    // Reached when no override has handled the attribute; an id of -1 means that the type does not
    // know the name.
    reportScriptError(command.id == -1 ? ErrInvalidAttributeIgnored : ErrInvalidAttribute, command.name);
    return false;
}

int Element::attributeCommandIndex(int attributeId) const
{
    for (int i = 0; i < _attributeCommands.size(); ++i) {
        if (_attributeCommands.at(i).id == attributeId)
            return i;
    }
    return -1;
}

int Element::parseAttributeText(const QString &text, int start, int end)
{
    setHasAttributes(true);
    // Both ends are clamped to the text and an end before the start gives an empty piece, yet the
    // return value is the end as passed in.
    const int from = qBound(0, start, text.size());
    const int to = qBound(from, end, text.size());
    parseAttribute(text.mid(from, to - from));
    return end;
}

int Element::nextAttributeCommand(const QString &text, int from, int &valueStart, QString &word,
                                  bool &checkLeadingText) const
{
    const QString keyword = typeName();
    const int n = text.size();
    for (;;) {
        // A slash starts a command only if a valid attribute name and '=' follow. On kOwnCloseTag,
        // valueStart carries the slash of the close tag; on kScanOver it is left untouched.
        const int slash = text.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            return kScanOver;
        QString w;
        const int p = readAttributeWord(text, slash + 1, w);
        bool lookedPastBlanks = false;
        if (!keyword.isEmpty() && w == keyword) {
            lookedPastBlanks = true;
            if (nextNonBlankIs(text, p, QLatin1Char('>'))) {
                valueStart = slash;
                return kOwnCloseTag;
            }
        }
        if (ZTSchemaRegistry::isValidAttribute(type(), w)) {
            lookedPastBlanks = true;
            const int q = skipBlanks(text, p);
            if (q < n && text.at(q) == QLatin1Char('=')) {
                valueStart = q + 1;
                word = w;
                checkLeadingText = true;
                return slash;
            }
        }
        // The character at q is not looked at again, even when it is a '/'.
        const int q = lookedPastBlanks ? skipBlanks(text, p) : p;
        if (q + 1 < n) {
            from = q + 1;
            continue;
        }
        // The text ends at most one character after this word, so it is returned as a command
        // without a value: "/foo" has n = 4 and q = 4, and valueStart becomes 5, past the end.
        word = w;
        valueStart = q + 1;
        checkLeadingText = false;
        return slash;
    }
}

int Element::findValueEnd(const QString &text, int from) const
{
    const QString keyword = typeName();
    const int n = text.size();
    while (from < n) {
        const int slash = text.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            return -1;
        QString w;
        const int p = readAttributeWord(text, slash + 1, w);
        bool lookedPastBlanks = false;
        if (!keyword.isEmpty() && w == keyword) {
            lookedPastBlanks = true;
            // One less than the slash, to leave the '<' of the close tag out of the value. For "/a
            // = 1</x>" in an element of type x the slash is at 7, the result is 6 and the value is
            // " 1".
            if (nextNonBlankIs(text, p, QLatin1Char('>')))
                return slash - 1;
        }
        if (ZTSchemaRegistry::isValidAttribute(type(), w)) {
            lookedPastBlanks = true;
            if (nextNonBlankIs(text, p, QLatin1Char('=')))
                return slash;
        }
        // Other slashes, such as a division or a misspelt command, stay inside the value;
        // applyCommand looks for the misspelt ones later.
        from = lookedPastBlanks ? skipBlanks(text, p) : p;
    }
    return -1;
}

int Element::parseAttribute(const QString &text)
{
    const int n = text.size();
    int from = 0;
    // The result is 0 when no command was found, -1 when the last value ran to the end of the
    // text, and otherwise the position where the last value stopped.
    int result = 0;
    int found = 0;
    int bodyEnd = n;
    // Line feeds before the command: the body starts on its opening tag's line.
    int lines = 0;
    int counted = 0;
    for (;;) {
        int valueStart = 0;
        QString word;
        bool checkLeadingText = false;
        const int slash = nextAttributeCommand(text, from, valueStart, word, checkLeadingText);
        if (slash == kOwnCloseTag)
            bodyEnd = valueStart;
        if (slash < 0)
            break;
        // Text before the first command draws a warning but does not stop the scan.
        if (checkLeadingText && found == 0) {
            const int first = skipBlanks(text, 0);
            if (first < slash)
                reportScriptWarning(ErrInvalidSettingText, text.mid(first, slash - first));
        }
        AttributeCommand command;
        int valueEnd = -1;
        if (!word.isEmpty()) {
            if (slash > counted) {
                // Counts only the stretch since the previous command and adds it up: in "\n/a =
                // 1\n/b = 2" the command a gets offset 1 and b gets 2.
                lines += text.midRef(counted, slash - counted).count(QLatin1Char('\n'));
                counted = slash;
            }
            setAttributeLineOffset(word, lines);
            command.name = word;
            command.id = ZTSchemaRegistry::attributeIdForName(type(), word);
            if (const ZTTypeSchema *record = schema()) {
                for (int i = 0; i < priorityCount(); ++i) {
                    if (record->priorityAttributes[i].id == command.id)
                        command.priority = quint8(record->priorityAttributes[i].flags & 0xff);
                }
            }
            valueEnd = findValueEnd(text, valueStart);
            const int end = (valueEnd < 0 || valueEnd > n) ? n : valueEnd;
            // Skipped when nothing follows the '=' or the word ended the text, which leaves the
            // value empty.
            if (valueStart < end)
                command.value = text.mid(valueStart, end - valueStart);
        }
        // An empty word is appended too, with id -1 and no name; its valueEnd of -1 then ends the
        // scan.
        _attributeCommands.append(command);
        ++found;
        result = valueEnd;
        if (valueEnd < 0)
            break;
        // The next search starts on the slash or '<' that ended this value, so the following
        // command is not skipped.
        from = valueEnd;
    }
    if (found == 0) {
        // A body of only misspelt commands ("/nosuch = 2") would otherwise pass silently.
        if (bodyEnd < n) {
            // Up to the element's own close tag: drop its '<' and the blanks before it.
            int end = bodyEnd;
            while (end > 0 && isBlank(text.at(end - 1)))
                --end;
            if (end > 0 && text.at(end - 1) == QLatin1Char('<'))
                --end;
            // In "/nosuch = 2</x>" the close tag's slash is at 12 and its '<' at 11, so the body
            // checked is the first 11 characters.
            bodyEnd = end;
        }
        const QString body = text.left(bodyEnd);
        if (skipBlanks(body, 0) < body.size()) {
            AttributeContextGuard keepContext;
            checkValueRest(this, body, 0, -1);
        }
    }
    return result;
}

void Element::recordAudit()
{
    Script *script = Script::current();
    DataManager *data = script ? script->dataElement() : nullptr;
    // The audit text is replaced only when the current Script has a data element that records
    // audits; otherwise the earlier text stays.
    if (!data || !data->recordsAudit())
        return;
    _auditText = QStringLiteral("%1 %2").arg(qualifiedName()).arg(script->elapsedMs());
    data->appendAuditLine(_auditText);
}

} // namespace zentrel
