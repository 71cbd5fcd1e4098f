// Texts in double quotes, word lists, value lists with ranges, permissions, hot keys and the
// trial data list.
#include "model/AttributeReading.h"
#include "model/ZTKeywords.h"
#include "flow/Batch.h"
#include "net/Path.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/ErrorTable.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionOperators.h"
#include "flow/Include.h"
#include "flow/Item.h"
#include "flow/List.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "model/ZTEngineTables.h"
#include "values/ZTKey.h"

namespace zentrel {

// The text comes from between the first two double quotes, wherever they stand: for "a.txt" with
// its quotes, first is 0, second is 6, and mid(1, 5) gives a.txt. What stands before the first
// quote is not looked at. out is written before the rest of the value is checked, so a false
// result can leave it changed.
bool Element::parseQuotedString(const QString &value, QString &out)
{
    const int first = value.indexOf(QLatin1Char('"'));
    // second is -1 when either quote is absent, so the one test below covers a value with no quote
    // and a value with a single one.
    const int second = first < 0 ? -1 : value.indexOf(QLatin1Char('"'), first + 1);
    if (second < 0) {
        reportScriptError(ErrMissingQuotes, QString());
        return false;
    }
    out = value.mid(first + 1, second - first - 1);
    return checkValueRest(this, value, second + 1, -1);
}

// Unlike parseQuotedString, this goes on from the position readQuotedString returns; a negative
// one means failure and adds nothing. The item is appended before the rest of the value is
// checked, so text behind it makes the result false but leaves the item in place.
bool Element::parseItemString(const QString &value)
{
    QString text;
    const int end = readQuotedString(value, 0, text);
    if (end < 0)
        return false;
    // An element that is not an Item still has its value read and checked; the text is then
    // dropped.
    if (auto *item = dynamic_cast<Item *>(this))
        item->appendItem(text);
    return checkValueRest(this, value, end, -1);
}

// The path reaches the Include only when the whole value was accepted, because parseQuotedString
// has also checked what follows the closing quote.
bool Element::parseIncludeFile(const QString &value)
{
    QString path;
    if (!parseQuotedString(value, path))
        return false;
    if (auto *include = dynamic_cast<Include *>(this))
        include->addFile(path);
    return true;
}

bool Element::parseFileAttribute(const QString &value)
{
    // A missing quote only warns here: the batch's other files still run.
    const int first = value.indexOf(QLatin1Char('"'));
    // This repeats the two-quote test of parseQuotedString so that its script error is not reached
    // for a missing quote. The result is still false, and no file is added.
    if (first < 0 || value.indexOf(QLatin1Char('"'), first + 1) < 0) {
        report(errorText(ErrMissingQuotes), NotificationType::ScriptWarning, ErrMissingQuotes);
        return false;
    }
    QString path;
    if (!parseQuotedString(value, path))
        return false;
    if (auto *batch = dynamic_cast<Batch *>(this))
        batch->addFile(QString(), path);
    return true;
}

// Each accepted value adds one folder, so repeated attributes build up the list. The path is
// resolved now, and a later change of the script's folder does not alter the entry.
bool Element::parseDirectoryAttribute(const QString &value, QStringList &folders)
{
    QString path;
    if (!parseQuotedString(value, path))
        return false;
    // The element's own script decides the base folder; the current script stands in when there is
    // no owner. With neither, the path is resolved without a script folder.
    Script *script = owningScript() ? owningScript() : Script::current();
    folders.append(Path::resolvePath(path, script ? script->currentFolder() : QString()));
    return true;
}

namespace {

// The values start at 1 because textAttributeKind returns 0 for a pair that has no row.
enum TextKind { PlainText = 1, CaptionText = 2 };

// A row is found by type and attribute together, since one attribute can belong to several types.
// The kind picks the parser in readTextAttribute.
struct TextAttribute {
    int type;
    int attributeId;
    TextKind kind;
};

// The quoted-text attributes of the element types that keep them by id (types with members of
// their own read theirs directly).
const TextAttribute kTextAttributes[] = {
    {IT_HTMLPAGE, MEM_FILE, PlainText},
    {IT_EYETRACKER, MEM_PLUGIN, PlainText},
    {IT_EYETRACKER, MEM_CALIBRATIONSTIMULUS, PlainText},
    {IT_SLIDERTRIAL, MEM_BUTTONLABEL, PlainText},
    {IT_OPENENDED, MEM_BUTTONLABEL, PlainText},
    {IT_CLOCK, MEM_FORMAT, PlainText},
    {IT_BUTTON, MEM_CAPTION, CaptionText},
    {IT_OPENENDED, MEM_CAPTION, CaptionText},
    {IT_OPENENDED, MEM_SUBCAPTION, CaptionText},
    {IT_LIKERT, MEM_CAPTION, CaptionText},
    {IT_SLIDERTRIAL, MEM_CAPTION, CaptionText},
};

// Both columns have to match: IT_OPENENDED with MEM_BUTTONLABEL gives PlainText, IT_OPENENDED with
// MEM_CAPTION gives CaptionText, and IT_BUTTON with MEM_BUTTONLABEL gives 0.
int textAttributeKind(int type, int attributeId)
{
    for (const TextAttribute &entry : kTextAttributes) {
        if (entry.type == type && entry.attributeId == attributeId)
            return entry.kind;
    }
    return 0;
}

} // namespace

// The two results answer different questions: handled says whether the attribute has a row for
// this type, the return value whether its text was accepted. False with handled true is a refused
// value, and the caller must not try other readers.
bool Element::readTextAttribute(const AttributeCommand &command, bool &handled)
{
    handled = true;
    switch (textAttributeKind(type(), command.id)) {
    case PlainText:
        return parseQuotedString(command.value, _textSettings[command.id]);
    case CaptionText:
        return parseCaptionAttribute(command.value, _textSettings[command.id]);
    default:
        handled = false;
        return false;
    }
}

// The readers are tried in a fixed order: quoted texts, then keywords and integers, then the base
// class. The first one that sets handled settles the result.
bool Element::readTableAttribute(const AttributeCommand &command)
{
    // A negative id goes straight to the base class, before it can be used as a key of the
    // settings.
    if (command.id < 0)
        return Element::setAttribute(command);
    bool handled = false;
    const bool text = readTextAttribute(command, handled);
    if (handled)
        return text;
    int number = -1;
    const bool ok = parseTableAttribute(command, number, handled);
    if (handled) {
        // The number is stored even when ok is false: a word outside the keyword table leaves its
        // negative index, and an integer outside its bounds leaves the number that was read.
        _numberSettings[command.id] = number;
        return ok;
    }
    // An attribute of the type that nothing in its class chain reads.
    return Element::setAttribute(command);
}

bool Element::parseCaptionAttribute(const QString &value, QString &out)
{
    const int end = readQuotedString(value, 0, out);
    return end >= 0 && checkValueRest(this, value, end, -1);
}

// Tilde pairs are replaced in place, and the scan then steps past the new character, so a produced
// tilde is not read again: ~~n becomes ~n, not a line feed. The result is the index where the scan
// stopped: 2 for a~n, which shrinks to two characters, and 1 for ab.
int unescapeText(QString &text, int start)
{
    int i = qMax(0, start);
    // A pair needs two characters, so the last one cannot begin an escape. The size is read afresh
    // on each pass because every replacement shortens the text by one.
    for (; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('~'))
            continue;
        QChar replacement;
        switch (text.at(i + 1).unicode()) {
        case '"': replacement = QLatin1Char('"'); break;
        case 'f': replacement = QChar(12); break;
        // Both letters give a line feed, so ~r~n turns into two of them.
        case 'n':
        case 'r': replacement = QChar(10); break;
        case 't': replacement = QChar(9); break;
        case '~': replacement = QLatin1Char('~'); break;
        // This continues the for loop, not the switch: an unknown pair keeps its tilde, and the
        // next character is looked at by itself.
        default: continue;
        }
        text.replace(i, 2, replacement);
    }
    return i;
}

// The items are the pieces at depth 1, split at blanks and commas; quotes and inner parentheses
// hold a piece together and stay in it. (a, f(b c) "d e") gives a, then f(b c), then "d e" with
// its quotes. Without an owner a failure is silent, and words may then already hold the items
// found before it.
bool parseWordList(PropertyBag *owner, const QString &value, QStringList &words)
{
    const QString text = trimBlanks(value);
    if (!text.startsWith(QLatin1Char('('))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    // This looks at the last character alone. (a (b) passes here, but the inner parenthesis takes
    // the closing one, depth ends at 1, and the error after the loop is reported.
    if (!text.endsWith(QLatin1Char(')'))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    const auto isSeparator = [](QChar c) { return isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char(';'); };
    int depth = 0;
    bool quoted = false;
    bool escaped = false;
    int itemStart = -1;
    // end is exclusive. itemStart is -1 between items, so a run of separators adds nothing and
    // a,,b gives two items.
    const auto flush = [&](int end) {
        if (itemStart >= 0 && end > itemStart) {
            const QString item = trimBlanks(text.mid(itemStart, end - itemStart));
            if (!item.isEmpty())
                words << item;
        }
        itemStart = -1;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('~')) {
            // Tildes toggle the state, so a doubled tilde cancels itself: in ~" the quote is plain
            // text, in ~~" it opens or closes a quoted part.
            escaped = !escaped;
            if (itemStart < 0 && depth == 1)
                itemStart = i;
            continue;
        }
        const bool wasEscaped = escaped;
        escaped = false;
        if (c == QLatin1Char('"') && !wasEscaped)
            quoted = !quoted;
        // The second test catches a closing quote, which has just turned quoted off. Inside
        // quotes, commas, blanks and parentheses are skipped here and cannot end the item.
        if (quoted || (c == QLatin1Char('"') && !wasEscaped)) {
            if (itemStart < 0 && depth == 1)
                itemStart = i;
            continue;
        }
        // The outer parenthesis arrives at depth 0 and raises the depth without starting an item;
        // one met at depth 1 can begin an item of its own.
        if (c == QLatin1Char('(')) {
            if (depth == 1 && itemStart < 0)
                itemStart = i;
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            if (depth == 0) {
                flush(i);
                return true;
            }
            continue;
        }
        if (depth == 1 && (c == QLatin1Char(',') || isBlank(c))) {
            flush(i);
            continue;
        }
        // A semicolon cannot start an item but does not end one either: ;b gives b, while a;b
        // stays one item.
        if (depth == 1 && itemStart < 0 && !isSeparator(c))
            itemStart = i;
    }
    // The loop ran out before the outer parenthesis closed. An open quote is named first, because
    // it would have hidden any parenthesis behind it.
    if (owner)
        owner->reportScriptError(ErrMissing, quoted ? QStringLiteral("\"") : QStringLiteral(")"));
    return false;
}

// An item whose top operator is a subtraction with two operands is read as an inclusive range, so
// (1-3, 7) appends 1, 2, 3 and 7. Other items are stored as expressions, not evaluated here. Items
// are appended one by one, so those before a failing item remain in the list.
bool PropertyBag::parseExpressionList(const QString &value, int kind)
{
    QStringList items;
    if (!parseWordList(this, value, items))
        return false;
    List *list = dynamic_cast<List *>(this);
    for (const QString &item : items) {
        ScriptExpression expression;
        if (!expression.parse(this, item))
            return false;
        ExpressionNode *tree = expression.tree();
        if (tree && tree->kind() == ExpressionNode::Operator && tree->evaluation() == opSubtract
            && tree->childCount() == 2) {
            // A range: both ends are read now, and never grow the list past the limit.
            ScriptExpression low = expression.part(tree->child(0));
            ScriptExpression high = expression.part(tree->child(1));
            const qint64 a = low.evaluate().toInteger();
            const qint64 b = high.evaluate().toInteger();
            // A range holds b - a + 1 values, so >= allows exactly kMaxExpandedEntries of them.
            // With a limit of 100, 1-100 has a difference of 99 and passes, while 1-101 is
            // refused.
            if (b >= a && b - a >= qint64(kMaxExpandedEntries)) {
                reportScriptError(ErrNotValidSetting, item);
                return false;
            }
            // When the first end is the larger one, as in 5-3, the loop does not run and the item
            // adds nothing.
            for (qint64 n = a; n <= b; ++n) {
                if (list)
                    list->appendValue(kind, ScriptExpression(ScriptValue(n)));
            }
            continue;
        }
        if (list)
            list->appendValue(kind, expression);
    }
    return true;
}

// The first character picks the notation: a parenthesis leads to parseExpressionList with its
// ranges, a bracket to parseBracketedValueList. Anything else is reported as a missing bracket.
bool PropertyBag::parseValueList(const QString &value, int kind)
{
    const QString t = trimBlanks(value);
    if (t.startsWith(QLatin1Char('('))) {
        if (!t.endsWith(QLatin1Char(')'))) {
            reportScriptError(ErrMissing, QStringLiteral(")"));
            return false;
        }
        return parseExpressionList(t, kind);
    }
    if (t.startsWith(QLatin1Char('['))) {
        QList<ScriptExpression> expressions;
        // Success is judged by whether the error count moved during the call. The values are
        // appended after that test, so a faulty bracketed list adds none of them.
        const int errorsBefore = errorCount();
        parseBracketedValueList(this, t, expressions);
        if (errorCount() != errorsBefore)
            return false;
        if (List *list = dynamic_cast<List *>(this)) {
            for (const ScriptExpression &expression : qAsConst(expressions))
                list->appendValue(kind, expression);
        }
        return true;
    }
    reportScriptError(ErrMissing, QStringLiteral("["));
    return false;
}

// The codes follow the word order of the table: 2 is normal, 4 is uniform. Every other first word,
// known or not, sends the whole value on to be read as a list of explicit values.
bool PropertyBag::parseItemProbabilities(const QString &value)
{
    static const char *const kDistributionWords[] = {"constant", "exponential", "normal", "poisson", "uniform", ""};
    QString word;
    nextToken(trimBlanks(value), 0, word);
    const int found = keywordIndex(word, KeywordTable{kDistributionWords, 5});
    List *list = dynamic_cast<List *>(this);
    if (found == 2) {
        if (list)
            list->setPoolDistribution(List::DistributionNormal);
        return true;
    }
    // Uniform is accepted without touching the list's pool distribution.
    if (found == 4)
        return true;
    if (list)
        list->setPoolDistribution(List::DistributionExplicit);
    return parseValueList(value, 1);
}

// For an owner that is not a List the pointer is null; the value is then checked without being
// stored.
bool PropertyBag::parseSelectionMode(const QString &value)
{
    return parseSelectionMode(value, dynamic_cast<List *>(this));
}

// The list is separate from the object so that errors are reported on this object while the
// setting goes to the list given.
bool PropertyBag::parseSelectionMode(const QString &value, List *list)
{
    const QString t = trimBlanks(value);
    QString word;
    const int end = nextToken(t, 0, word);
    if (word.isEmpty()) {
        reportScriptError(ErrNotValidSetting, t);
        return false;
    }
    const int method = word.compare(QLatin1String("random"), Qt::CaseInsensitive) == 0 ? 0
        : word.compare(QLatin1String("sequence"), Qt::CaseInsensitive) == 0         ? 1
                                                                                     : -1;
    // A word that is neither random nor sequence makes the whole trimmed value a selection
    // expression. It is stored as text and not parsed here, so mistakes in it are not reported at
    // this point.
    if (method < 0) {
        if (list)
            list->setSelectExpression(t);
        return true;
    }
    if (list)
        list->setSelectMethod(method);
    return checkValueRest(dynamic_cast<Element *>(this), t, end, -1);
}

// A word counts if it is in the permission table or names one of three input devices. The script's
// flags are set word by word, so those of earlier words stay set when a later word is refused.
bool Element::parseRequiredPermissions(const QString &value)
{
    QStringList words;
    if (!parseWordList(this, trimBlanks(value), words))
        return false;
    Script *script = Script::current();
    for (const QString &word : words) {
        const int permission = keywordIndex(word, KeywordTable{requiredPermissionNames, kRequiredPermissionCount});
        const int device = keywordIndex(word, KeywordTable{inputDeviceNames, kInputDeviceCount});
        // The device table may match other devices too, but a name from it passes only for the
        // mouse, the voice key and the voice recorder.
        if (permission < 0 && device != IN_MOUSE && device != IN_VOICEKEY && device != IN_VOICERECORD) {
            reportScriptError(ErrNotValidSetting, word);
            return false;
        }
        // With no current script the words are still checked, so errors are reported either way.
        if (!script)
            continue;
        // The case numbers are positions in requiredPermissionNames, so reordering that table
        // would set the wrong flags. A word found in both tables goes by its permission.
        switch (permission) {
        case 0: script->setUsesPhotoCapture(true); break;
        case 1: script->setUsesScreenCapture(true); break;
        case 2: script->setSetsMousePosition(true); break;
        case 3: script->setUsesSoundCapture(true); break;
        case 4: script->setUsesSpeech(true); break;
        default:
            if (device == IN_MOUSE)
                script->setSetsMousePosition(true);
            else
                script->setUsesVoiceInput(true);
        }
    }
    return true;
}

// The parts between plus signs are modifiers, except the last, which is the key: a quoted
// character or a decimal scan code. key is filled after all parts are accepted, so a bad modifier
// or key leaves it as it was.
bool PropertyBag::parseHotKey(const QString &value, HotKey &key)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    const QString inner = trimBlanks(value.mid(open + 1, close - open - 1));
    // Not trimmed: «ctrl + 'q'» holds the modifier «ctrl ».
    QStringList parts = inner.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        reportScriptError(ErrNotValidSetting, inner);
        return false;
    }
    int modifiers = 0;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const int index = keywordIndex(parts.at(i), KeywordTable{modifierKeyNames, kModifierKeyCount});
        if (index < 0) {
            reportScriptError(ErrNotValidSetting, parts.at(i));
            return false;
        }
        // Each modifier is one bit at its table position: positions 0 and 2 give 1 | 4 = 5. Naming
        // one twice changes nothing.
        modifiers |= 1 << index;
    }
    const QString last = parts.last();
    int character = 0;
    int scanCode = 0;
    // For 'q' the character is raised to Q, so keyCharacter is 81 and both cases mean the same
    // key; the scan code is derived from that capital.
    if (last.size() == 3 && (last.at(0) == QLatin1Char('"') || last.at(0) == QLatin1Char('\''))) {
        const QChar c = last.at(1).toUpper();
        character = c.unicode();
        scanCode = charToScanCode(c);
    } else {
        bool ok = false;
        const uint n = last.toUInt(&ok, 10);
        // A bare number is itself the scan code, from 1 to 255, and keyCharacter stays 0: 30 gives
        // scan code 30 with no character.
        if (!ok || n < 1 || n > 255) {
            reportScriptError(ErrNotValidSetting, last);
            return false;
        }
        scanCode = int(n);
    }
    key.modifiers = modifiers;
    key.keyCharacter = character;
    key.scanCode = scanCode;
    return checkValueRest(dynamic_cast<Element *>(this), value, close + 1, -1);
}

// Entries are quoted texts or stimulus names, and both may be mixed in one list. A name must be
// known to the current script at this moment; a failure keeps the entries read before it.
bool PropertyBag::parseTrialData(const QString &value, QStringList &entries)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('['), QLatin1Char(']'), open, close))
        return false;
    Script *script = Script::current();
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        if (value.at(p) == QLatin1Char('"')) {
            QString text;
            const int end = nextQuotedText(value, p, text);
            entries << text;
            p = skipSeparators(value, end);
            continue;
        }
        QString name;
        const int end = nextToken(value, p, name);
        // No word was read at this position, so the loop moves at least one character on;
        // otherwise it could stay at the same place.
        if (name.isEmpty()) {
            p = skipSeparators(value, end + 1);
            continue;
        }
        // Without a current script no name can be found, so an unquoted entry is refused.
        if (!script || !script->findStimulus(name)) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("stimulus"), name);
            return false;
        }
        entries << name;
        p = skipSeparators(value, end);
    }
    return checkValueRest(dynamic_cast<Element *>(this), value, close, close);
}

} // namespace zentrel
