/*
 * Reads attribute values by index: a scanner takes a text and a start position, moves over blanks,
 * tokens, numbers or quoted parts and hands back the position where the next step begins. The
 * character tests and skippers carry the number, list and bracket readers, and one private walk
 * serves the three findUnquoted searches. The later functions add meaning: they parse bracketed
 * text into expressions, report leftover or misspelt commands through the owner, and replace
 * inline expressions by their values. The scanners keep no state between calls; parsed inline
 * expressions live in the ExpressionCache that the caller passes in.
 */
#include "model/AttributeSyntax.h"

#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionOperators.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "script/Util.h"
#include "model/ZTSchemaRegistry.h"

#include <QByteArray>

#include <limits>

namespace zentrel {

namespace {

// Both markers must stay two characters long: expandInlineExpressions steps over them with a
// literal 2, and findUnquotedCore compares their characters one by one.
const QString kInlineOpen = QStringLiteral("<%");
const QString kInlineClose = QStringLiteral("%>");

// Caps the upper end alone; a negative start passes through, so callers test for it first.
int clampStart(const QString &text, int start) { return start > text.size() ? text.size() : start; }

bool isInlineMarker(const QString &text, int i, QChar first, QChar second)
{
    return text.at(i) == first && i + 1 < text.size() && text.at(i + 1) == second;
}

// The quote- and escape-aware walk behind findUnquoted and its variants.
int findUnquotedCore(const QString &text, int start, QChar c, bool outsideInline)
{
    if (start < 0)
        return -1;
    const int n = text.size();
    // When the double quote is the target, a quote ends the search instead of toggling the quoted
    // state, so quoted stays false throughout.
    const bool seekingQuote = c == QLatin1Char('"');
    bool escaped = false;
    bool quoted = false;
    bool inInline = false;
    for (int i = start; i < n; ++i) {
        const QChar ch = text.at(i);
        // A tilde toggles the escape state, so in ~~" the pair cancels out and the quote counts.
        // Since the tilde is consumed here, a search for '~' itself gives -1.
        if (ch == QLatin1Char('~')) {
            escaped = !escaped;
            continue;
        }
        // Quotes in an inline part do not count. In "a<%"b"%>c" with the search starting at 1, the
        // quotes at 4 and 6 are passed over and the one at 10 is found.
        if (inInline) {
            if (!escaped && isInlineMarker(text, i, QLatin1Char('%'), QLatin1Char('>'))) {
                inInline = false;
                ++i;
            }
            escaped = false;
            continue;
        }
        // The escaped character is dropped before any comparison, so it can neither match c nor
        // open a quote or an inline part.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            if (seekingQuote)
                return i;
            quoted = !quoted;
            continue;
        }
        if (outsideInline && (quoted || seekingQuote)
            && isInlineMarker(text, i, QLatin1Char('<'), QLatin1Char('%'))) {
            inInline = true;
            // Stepping over the '%' keeps "<%>" from closing itself, because that '%' can then no
            // longer pair with the '>' behind it.
            ++i;
            continue;
        }
        if (!quoted && ch == c)
            return i;
    }
    // An unclosed quote also ends here, as everything behind it counts as quoted.
    return -1;
}

} // namespace

// Works in one pass from left to right, so ~~n becomes a tilde and the letter n, not a line feed.
QString replaceQuotedEscapes(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    const int n = raw.size();
    for (int i = 0; i < n; ++i) {
        const QChar ch = raw.at(i);
        // A tilde at the very end has no partner and is copied as it is.
        if (ch != QLatin1Char('~') || i + 1 >= n) {
            out += ch;
            continue;
        }
        switch (raw.at(i + 1).unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case 'f': out += QChar(12); break;
        case 'n':
        case 'r': out += QChar(10); break;
        case 't': out += QChar(9); break;
        case '~': out += QLatin1Char('~'); break;
        default:
            out += ch;
            continue; // the other character is copied as it is on the next step
        }
        ++i;
    }
    return out;
}

bool isBlank(QChar c)
{
    // 0x85 and 9 to 13 are control characters in Unicode, so the category switch below would miss
    // them. The test for 127 then spares the remaining ASCII characters the category lookup.
    const ushort u = c.unicode();
    if ((u >= 9 && u <= 13) || u == 32 || u == 0x85 || u == 0xA0)
        return true;
    if (u <= 127)
        return false;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Characters such as '.', '-' and '*' are not in the set, so "a.b-c" is one token.
bool isTokenDelimiter(QChar c)
{
    switch (c.unicode()) {
    case '"': case '\'': case '(': case ')': case ',': case '/':
    case ':': case ';': case '=': case '>': case '[': case ']':
        return true;
    default:
        return isBlank(c);
    }
}

// Differs from isTokenDelimiter in both directions: '*' ends a name but not a token, while 0x85,
// 0xA0 and the other Unicode blanks end a token but not a name.
bool isAttributeNameDelimiter(QChar c)
{
    switch (c.unicode()) {
    case ' ': case ';': case '"': case '\'': case ',': case ')': case '(':
    case ':': case ']': case '[': case '>': case '=': case '/': case '*':
    case 9: case 10: case 11: case 12: case 13:
        return true;
    default:
        return false;
    }
}

QString trimBlanks(const QString &text)
{
    int a = 0;
    int b = text.size();
    while (a < b && isBlank(text.at(a)))
        ++a;
    while (b > a && isBlank(text.at(b - 1)))
        --b;
    // Text made up of blanks leaves a equal to b and gives an empty result.
    return (a == 0 && b == text.size()) ? text : text.mid(a, b - a);
}

int readAttributeWord(const QString &text, int start, QString &word)
{
    // A start of -1 becomes the length here, so the word comes out empty; unlike nextToken, this
    // function overwrites its output in that case too.
    const int s = skipBlanks(text, start);
    int e = s;
    while (e < text.size() && !isAttributeNameDelimiter(text.at(e)))
        ++e;
    word = text.mid(s, e - s).toLower();
    return e;
}

int skipBlanks(const QString &text, int start)
{
    if (start < 0)
        return text.size();
    int i = clampStart(text, start);
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    return i;
}

int skipSeparators(const QString &text, int start)
{
    if (start < 0)
        return -1;
    int i = clampStart(text, start);
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (!isBlank(c) && c != QLatin1Char(',') && c != QLatin1Char(';'))
            break;
        ++i;
    }
    return i;
}

// A start that stands on a delimiter comes back unchanged, so a loop over tokens has to step over
// the delimiter itself or it will not advance.
int tokenEnd(const QString &text, int start)
{
    if (start < 0)
        return text.size();
    int i = clampStart(text, start);
    while (i < text.size() && !isTokenDelimiter(text.at(i)))
        ++i;
    return i;
}

int nextToken(const QString &text, int start, QString &token)
{
    if (start < 0)
        return text.size();
    // In " ab, c" a call at 0 gives "ab" and position 3; a second call at 3 gives an empty token
    // and 3 again.
    const int s = skipBlanks(text, start);
    const int e = tokenEnd(text, s);
    token = text.mid(s, e - s);
    return e;
}

namespace {

// Behind the blanks and an optional '-' that the number readers share.
int skipSign(const QString &text, int start, bool &negative)
{
    // Sets negative on every call, which is why the callers may leave it uninitialised. Blanks are
    // skipped before the '-' but not behind it, so "- 5" holds no number for the decimal readers,
    // and a '+' is not accepted.
    int i = skipBlanks(text, start);
    negative = i < text.size() && text.at(i) == QLatin1Char('-');
    return negative ? i + 1 : i;
}

} // namespace

namespace {

// The one decimal digit loop of the integer readers: a 32-bit wrapping value and a 64-bit one
// that saturates and says so.
struct DigitRun {
    // The value modulo 2^32, which readInteger uses; it keeps changing even after overflow is set.
    quint32 wrapped = 0;
    // Stays at or below 2^63 and stops growing once overflow is set.
    quint64 magnitude = 0;
    bool overflow = false;
    // When first equals end, the run held no digit.
    int first = 0;
    int end = 0;
};

DigitRun scanDigits(const QString &text, int i)
{
    DigitRun run;
    run.first = i;
    // One more than the largest qint64, so that the magnitude of the smallest qint64,
    // 9223372036854775808, still fits.
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1u;
    // isDigit() also accepts decimal digits outside ASCII, and the loop runs on after an overflow
    // so that end lies behind the whole run.
    while (i < text.size() && text.at(i).isDigit()) {
        const int digit = text.at(i).digitValue();
        run.wrapped = run.wrapped * 10u + quint32(digit);
        if (!run.overflow) {
            // Tests before multiplying, so the product cannot pass the limit. With magnitude
            // 922337203685477580 a digit 8 is accepted, as (limit - 8) / 10 equals it; a digit 9
            // gives a bound one lower and sets overflow.
            if (run.magnitude > (limit - quint64(digit)) / 10u)
                run.overflow = true;
            else
                run.magnitude = run.magnitude * 10u + quint64(digit);
        }
        ++i;
    }
    run.end = i;
    return run;
}

} // namespace

int readInteger(const QString &text, int start, int &value)
{
    if (start < 0)
        return text.size();
    bool negative;
    const DigitRun run = scanDigits(text, skipSign(text, start, negative));
    // The text "-1" yields the same value, so a caller that must tell them apart has to look at
    // the returned position.
    if (run.end == run.first) {
        value = -1;
        return run.end;
    }
    // Unsigned arithmetic: long digit runs wrap at 32 bits instead of overflowing.
    value = int(negative ? 0u - run.wrapped : run.wrapped);
    // As examples of the wrapping, 4294967297 reads as 1 and 4294967295 as -1.
    return run.end;
}

int readInteger64(const QString &text, int start, qint64 &value, bool &overflow)
{
    // Cleared before the start test, so the flag is defined even when value is left alone.
    overflow = false;
    if (start < 0)
        return text.size();
    bool negative;
    const DigitRun run = scanDigits(text, skipSign(text, start, negative));
    if (run.end == run.first) {
        value = -1;
        return run.end;
    }
    constexpr quint64 maxMagnitude = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        overflow = run.overflow;
        // A magnitude of exactly 2^63 is the valid minimum: it does not set overflow, but it
        // cannot be negated as a qint64, so the bound is assigned directly. The same digits
        // without a '-' do overflow.
        value = overflow || run.magnitude > maxMagnitude
            ? std::numeric_limits<qint64>::min()
            : -qint64(run.magnitude);
    } else {
        overflow = run.overflow || run.magnitude > maxMagnitude;
        value = overflow ? std::numeric_limits<qint64>::max() : qint64(run.magnitude);
    }
    return run.end;
}

int readIntegerInBase(const QString &text, int start, int &value, int base)
{
    if (start < 0)
        return text.size();
    bool negative;
    int i = skipSign(text, start, negative);
    // The token's end is fixed first, so every character up to the delimiter must be a digit or
    // letter: "1.5" is invalid as a whole and does not read as 1.
    const int end = tokenEnd(text, i);
    if (end == i) {
        value = -1;
        return end;
    }
    quint32 accumulated = 0;
    for (; i < end; ++i) {
        const ushort u = text.at(i).unicode();
        quint32 digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'Z')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'z')
            digit = u - 'a' + 10;
        else {
            // Not a digit in any base: the number is invalid rather than silently shorter.
            value = -1;
            // Returns the token's end even for an invalid number, so the caller continues behind
            // it.
            return end;
        }
        // "ff" in base 16 gives 15 * 16 + 15 = 255. Long tokens wrap at 32 bits, as in
        // readInteger.
        accumulated = accumulated * quint32(base) + digit;
    }
    value = int(negative ? 0u - accumulated : accumulated);
    return end;
}

int readReal(const QString &text, int start, double &value)
{
    if (start < 0)
        return text.size();
    bool negative;
    int i = skipSign(text, start, negative);
    // The digits are gathered into one decimal text so that long runs convert exactly instead
    // of overflowing an integer mantissa.
    QByteArray whole("0");
    // Only fraction may stay empty; whole starts with "0", so ".5" turns into "0.5" and a lone "."
    // into "0".
    QByteArray fraction;
    bool inFraction = false;
    const int first = i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.')) {
            inFraction = true;
            continue;
        }
        // Any other character ends the number, an exponent letter included: "1e5" reads as 1 and
        // stops at the 'e'.
        if (!c.isDigit())
            break;
        (inFraction ? fraction : whole) += char('0' + c.digitValue());
    }
    if (i == first) {
        value = -1;
        return i;
    }
    // For "-12.5" whole is "012" and fraction is "5", giving "012.5"; the sign is applied at the
    // end.
    QByteArray number = whole;
    if (!fraction.isEmpty())
        number += '.' + fraction;
    bool ok = false;
    double result = number.toDouble(&ok);
    // The integer part tells the two cases apart: if it is made up of zeros, the number can only
    // have been too small, otherwise it was too large.
    if (!ok) // out of range: too large, or so small that it is zero
        result = whole.count('0') == whole.size() ? 0.0 : std::numeric_limits<double>::infinity();
    value = negative ? -result : result;
    return i;
}

int nextQuotedText(const QString &text, int start, QString &quoted)
{
    if (start < 0)
        return text.size();
    // Text ahead of the first quote is passed over: a "b" c read from 0 gives b and position 5.
    const int open = text.indexOf(QLatin1Char('"'), clampStart(text, start));
    if (open < 0)
        return text.size();
    const int close = text.indexOf(QLatin1Char('"'), open + 1);
    // The length is also what a closing quote at the very end returns, so the position alone does
    // not show that a quote was missing.
    if (close < 0)
        return text.size();
    quoted = text.mid(open + 1, close - open - 1);
    return close + 1;
}

int indexAfter(const QString &text, int start, const QString &needle)
{
    const int p = indexOfFrom(text, start, needle);
    return p < 0 ? -1 : p + needle.size();
}

int indexOfFrom(const QString &text, int start, const QString &needle)
{
    // The negative start must be caught here, because QString::indexOf counts a negative start
    // from the end of the text.
    if (start < 0 || start > text.size())
        return -1;
    return text.indexOf(needle, start, Qt::CaseInsensitive);
}

int takeUpTo(const QString &text, int start, const QString &delimiter, QString &out)
{
    const int p = indexOfFrom(text, start, delimiter);
    if (p < 0)
        return -1;
    out = text.mid(start, p - start);
    return p + delimiter.size();
}

int takeTrimmedUpTo(const QString &text, int start, const QString &delimiter, QString &out)
{
    const int p = indexOfFrom(text, start, delimiter);
    if (p < 0)
        return -1;
    out = trimBlanks(text.mid(start, p - start));
    // Stays on the delimiter, so the caller can still examine it or must step over it.
    return p;
}

// Quotes have no special meaning here, and the result is one behind the match, whereas
// findUnquoted returns the match itself.
int findUnescaped(const QString &text, int start, QChar c)
{
    if (start < 0)
        return -1;
    bool escaped = false;
    for (int i = start; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('~')) {
            escaped = !escaped;
            continue;
        }
        if (ch == c && !escaped)
            return i + 1;
        escaped = false;
    }
    return -1;
}

int findUnquoted(const QString &text, int start, QChar c) { return findUnquotedCore(text, start, c, false); }

int findUnquotedAfter(const QString &text, int start, QChar c)
{
    const int p = findUnquotedCore(text, start, c, false);
    return p < 0 ? -1 : p + 1;
}

int findUnquotedOutsideInline(const QString &text, int start, QChar c)
{
    return findUnquotedCore(text, start, c, true);
}

bool nextSlashCommand(const QString &text, int start, int limit, QString &out)
{
    const int i = skipBlanks(text, start);
    if (i >= limit) {
        out.clear();
        return false;
    }
    // When the text at i is already a '/', out becomes empty and the result is still true. The
    // limit applies to i and not to this search.
    const int slash = text.indexOf(QLatin1Char('/'), i);
    if (slash >= 0)
        out = trimBlanks(text.mid(i, slash - i));
    return true;
}

bool splitParenthesizedList(PropertyBag *owner, const QString &text, QStringList &items, int *end)
{
    items.clear();
    const QString t = trimBlanks(text);
    // Counts the blanks that trimming removed, to turn a position in t back into one in text. For
    // "  (a, b) x" lead is 2 and the ')' is at 5 in t, so end becomes 8.
    int lead = 0;
    while (lead < text.size() && isBlank(text.at(lead)))
        ++lead;
    if (!t.startsWith(QLatin1Char('('))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    int depth = 0;
    int itemStart = 0;
    bool quoted = false;
    bool escaped = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar ch = t.at(i);
        // An escaped quote uses up its escape and leaves the quoted state as it is; a plain one
        // toggles it.
        if (ch == QLatin1Char('"')) {
            if (escaped)
                escaped = false;
            else
                quoted = !quoted;
            continue;
        }
        if (ch == QLatin1Char('~')) {
            escaped = !escaped;
            continue;
        }
        escaped = false;
        if (quoted)
            continue;
        if (ch == QLatin1Char('(')) {
            // Only the outermost '(' starts an item. Inner pairs just change the depth, so "(a,
            // (b, c))" gives "a" and "(b, c)".
            if (++depth == 1)
                itemStart = i + 1;
        } else if ((ch == QLatin1Char(',') || ch == QLatin1Char(';')) && depth == 1) {
            items << trimBlanks(t.mid(itemStart, i - itemStart));
            itemStart = i + 1;
        } else if (ch == QLatin1Char(')')) {
            if (--depth == 0) {
                // The last item is added without a test for emptiness, so "()" gives one empty
                // item and not an empty list.
                items << trimBlanks(t.mid(itemStart, i - itemStart));
                if (end)
                    *end = lead + i + 1;
                return true;
            }
        }
    }
    // The text ran out before the list closed; items still holds those completed so far, so
    // callers must go by the result.
    if (owner)
        owner->reportScriptError(ErrMissing, quoted ? QStringLiteral("\"") : QStringLiteral(")"));
    return false;
}

bool parseBracketedExpression(PropertyBag *owner, const QString &text, ScriptExpression &expression)
{
    const QString t = trimBlanks(text);
    if (!t.startsWith(QLatin1Char('['))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral("["));
        return false;
    }
    // Only the first and last characters are checked; brackets in between are left to the
    // expression's parse.
    if (t.size() < 2 || !t.endsWith(QLatin1Char(']'))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral("]"));
        return false;
    }
    return expression.parse(owner, t.mid(1, t.size() - 2));
}

bool parseBracketedValueList(PropertyBag *owner, const QString &text, QList<ScriptExpression> &values)
{
    const QString t = trimBlanks(text);
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    // From here on true means that the text was a bracketed value, even if it failed. After an
    // error nothing has been appended, so callers must look at values as well.
    if (t.size() < 2 || !t.endsWith(QLatin1Char(']'))) {
        if (owner)
            owner->reportScriptError(ErrMissing, QStringLiteral("]"));
        return true;
    }
    ScriptExpression expression;
    if (!expression.parse(owner, t.mid(1, t.size() - 2)))
        return true;
    // A ';' sequence at the root gives one value per statement.
    ExpressionNode *root = expression.tree();
    // Members are appended without clearing the list: "[a; b]" adds two entries and "[a]" adds
    // one. The root may be null, in which case the whole expression is the one entry.
    if (root && root->kind() == ExpressionNode::Operator && root->evaluation() == opBlock) {
        for (int i = 0; i < root->childCount(); ++i)
            values << expression.part(root->child(i));
    } else {
        values << expression;
    }
    return true;
}

bool checkValueRest(Element *owner, const QString &text, int position, int closePosition)
{
    if (position < 0)
        return false;
    int i = skipBlanks(text, position);
    // For "5 ]" with position 1 and closePosition 2, the blank and the bracket are skipped and
    // nothing is left. A closePosition of -1 cannot equal i, so no bracket is skipped then.
    if (i == closePosition)
        i = skipBlanks(text, closePosition + 1);
    if (i >= text.size())
        return true;
    if (!owner)
        return false;
    const int slash = text.indexOf(QLatin1Char('/'), i);
    QString word;
    if (slash >= 0)
        readAttributeWord(text, slash + 1, word);
    // A name that is valid for the element is not misspelt, so it falls to the other warning, as
    // does a rest without any '/'.
    if (!word.isEmpty() && !ZTSchemaRegistry::isValidAttribute(owner->type(), word)) {
        if (Script *script = Script::current()) {
            // The element and name are set before the warning is reported, and this function does
            // not restore the earlier ones.
            script->setCurrentElement(owner);
            script->setCurrentAttributeName(word);
        }
        owner->reportScriptWarning(ErrInvalidAttributeIgnored, word);
    } else {
        owner->reportScriptWarning(ErrInvalidSettingText, text.mid(i));
    }
    return false;
}

int findStrayCommand(const Element *owner, const QString &value)
{
    // Without an owner there is no element type to check names against.
    if (!owner)
        return -1;
    const int n = value.size();
    int depth = 0;
    bool quoted = false;
    bool escaped = false;
    for (int i = 0; i < n; ++i) {
        const QChar ch = value.at(i);
        if (ch == QLatin1Char('~')) {
            escaped = !escaped;
            continue;
        }
        if (escaped) {
            escaped = false;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        switch (ch.unicode()) {
        case '(': case '[':
            ++depth;
            break;
        case ')': case ']':
            // A closer without an opener is ignored; a negative depth would throw off the count
            // for the brackets that follow. Round and square brackets share one counter.
            if (depth > 0)
                --depth;
            break;
        case '/': {
            if (depth > 0)
                break;
            QString word;
            const int end = readAttributeWord(value, i + 1, word);
            const int eq = skipBlanks(value, end);
            // "/b == c" is a division inside a comparison, not a command.
            const bool assignment = eq < n && value.at(eq) == QLatin1Char('=')
                && !(eq + 1 < n && value.at(eq + 1) == QLatin1Char('='));
            // In "1 /widht = 2" the word ends at 8 and the '=' is at 9, so 2 is returned if the
            // type has no such attribute. Without the '=' the slash is taken as a division.
            if (!word.isEmpty() && assignment && !ZTSchemaRegistry::isValidAttribute(owner->type(), word))
                return i;
            break;
        }
        default:
            break;
        }
    }
    return -1;
}

bool hasInlineExpressions(const QString &text)
{
    // A quick test before expanding; it can be true for text that expansion leaves alone, such as
    // "%> <%".
    return text.contains(kInlineOpen) && text.contains(kInlineClose);
}

const ScriptExpression *ExpressionCache::find(const QString &key) const
{
    const auto it = _entries.constFind(key);
    // The pointer refers to an entry inside the hash, so copy what is needed before the next
    // insert() or clear().
    return it == _entries.constEnd() ? nullptr : &it.value();
}

void ExpressionCache::insert(const QString &key, const ScriptExpression &expression)
{
    // Replaces an entry with the same key. The cache does not fold case itself, so callers pass
    // the key already lower-cased.
    _entries.insert(key, expression);
}

int Element::readQuotedString(const QString &text, int start, QString &out)
{
    // A failed earlier step is passed on without a second error message.
    if (start < 0)
        return -1;
    const int open = findUnquotedOutsideInline(text, start, QLatin1Char('"'));
    // Starts behind the opening quote, so the scan begins afresh. For "a~"b" the escaped quote at
    // 3 is skipped, the close is at 5, and the result is a"b with position 6.
    const int close = open < 0 ? -1 : findUnquotedOutsideInline(text, open + 1, QLatin1Char('"'));
    if (close < 0) {
        reportError(ErrMissingQuotes);
        return -1;
    }
    out = replaceQuotedEscapes(text.mid(open + 1, close - open - 1));
    return close + 1;
}

bool Element::parseExpressionAttribute(QList<ScriptExpression> &expressions, const QString &text)
{
    ScriptExpression expression;
    const bool parsed = parseBracketedExpression(this, text, expression);
    // Appended even when parsing failed, so each call adds exactly one entry and the list stays in
    // step with the calls.
    expressions << expression;
    return parsed;
}

int Element::expandInlineExpressions(const QString &text, QString &out, ExpressionCache &cache)
{
    // The namespace must be written out, because the member of the same name hides the free
    // function.
    return zentrel::expandInlineExpressions(this, text, out, cache);
}

int expandInlineExpressions(PropertyBag *owner, const QString &text, QString &out, ExpressionCache &cache)
{
    out = text;
    int from = 0;
    for (;;) {
        const int open = out.indexOf(kInlineOpen, from);
        int close = out.indexOf(kInlineClose, from);
        // A "%>" ahead of the next "<%" also ends the loop, and the rest of the text stays
        // unexpanded.
        if (open < 0 || close < 0 || close < open)
            break;
        if (close < open + 2) {
            // "<%>": the marker's '%' cannot serve both; look for a close of its own.
            close = out.indexOf(kInlineClose, open + 2);
            if (close < 0)
                break;
        }
        const QString expressionText = trimBlanks(out.mid(open + 2, close - open - 2));
        const QString key = expressionText.toLower();
        ScriptExpression expression;
        bool parsed = false;
        const ScriptExpression *cached = cache.find(key);
        // An empty cached expression counts as absent and is parsed again.
        if (cached && !cached->isEmpty()) {
            // Works on a copy, so this round does not depend on the pointer into the cache.
            expression = *cached;
            parsed = true;
        } else if (expression.parse(owner, expressionText)) {
            parsed = true;
            if (!key.isEmpty())
                cache.insert(key, expression);
        } else {
            // If raiseError returns, parsed is still false and the marked part is replaced by
            // empty text.
            raiseError(ErrInvalidExpression, expressionText);
        }
        QString replacement;
        if (parsed) {
            // Only the parsed form is cached; the evaluation runs for every occurrence, so equal
            // texts may give different values.
            const ScriptValue &value = expression.evaluate();
            replacement = value.toString();
            if (value.followed().kind() == SV_REAL)
                parseLocaleNumber(replacement, 2);
        }
        // The length covers both markers. In "a<%1+1%>b" open is 1 and close is 6, so 7 characters
        // go; if the value prints as "2", the text becomes "a2b" and the search resumes at 2.
        out.replace(open, close + 2 - open, replacement);
        // Behind the inserted text: a value that itself holds markers is not expanded again.
        from = open + replacement.size();
    }
    // This is the length of the expanded text, not a position in the original one.
    return out.size();
}

} // namespace zentrel
