// The readers of item, value and label lists: quoted label lists, likert anchors and button
// values, data labels and columns, counter items and the simulated answers of survey items.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "questions/Likert.h"
#include "flow/List.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/Selector.h"

namespace zentrel {

namespace {

// The ')' that closes the '(' at open, counting nested parentheses outside quotes; -1 when none.
int matchingClose(const QString &text, int open)
{
    bool quoted = false;
    bool escaped = false;
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A ~ toggles escaped, so a quote right behind one ~ leaves the quote state alone, while
        // ~~ cancels out and a quote behind it counts again.
        if (c == QLatin1Char('~')) {
            escaped = !escaped;
            continue;
        }
        if (c == QLatin1Char('"') && !escaped)
            quoted = !quoted;
        escaped = false;
        if (quoted)
            continue;
        // The scan starts on the opener itself, so depth is 1 after the first character. For
        // "(a(b)c)" with open 0, the ')' at 4 only brings depth from 2 to 1, and the one at 6 is
        // returned.
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0)
            return i;
    }
    return -1;
}

} // namespace

// Strings are appended as they are read, so a failure further on leaves the earlier ones in list.
bool Element::parseStringList(const QString &value, QStringList &list)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    const int first = skipBlanks(value, open + 1);
    // The first text behind the '(' must be a quote, which also refuses "()". The message carries
    // what stands before the next quote, such as abc for (abc "x"), or an empty text when no quote
    // follows.
    if (first >= value.size() || value.at(first) != QLatin1Char('"')) {
        const int quote = value.indexOf(QLatin1Char('"'), first);
        reportScriptError(ErrMissingQuotesBefore, trimBlanks(quote < 0 ? QString() : value.mid(first, quote - first)));
        return false;
    }
    if (!readQuotedStrings(this, value, open + 1, close, [&list](const QString &text) {
            list.append(text);
            return true;
        }))
        return false;
    return checkValueRest(this, value, close + 1, -1);
}

// Parentheses give the texts in order through parseStringList; brackets give pairs of a position
// and a quoted text, so entries may come in any order or leave gaps.
bool Element::parseAnchors(const QString &value, QStringList &list)
{
    const QString t = trimBlanks(value);
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
        return parseStringList(t, list);
    if (!t.startsWith(QLatin1Char('['))) {
        reportScriptError(ErrMissing, QStringLiteral("["));
        return false;
    }
    if (!t.endsWith(QLatin1Char(']'))) {
        reportScriptError(ErrMissing, QStringLiteral("]"));
        return false;
    }
    const int close = t.size() - 1;
    int p = skipSeparators(t, 1);
    while (p >= 0 && p < close) {
        CheckedInteger position;
        const int end = readCheckedInteger(t, p, position);
        // Positions are 1-based; storage grows only up to the entry limit.
        if (!position.fits || position.value < 1 || position.value > kMaxExpandedEntries) {
            reportScriptError(ErrNotValidSetting, numberArgument(position));
            return false;
        }
        QString text;
        const int behind = readQuotedString(t, end, text);
        if (behind < 0)
            return false;
        // Gaps are filled with null strings: position 3 on an empty list grows it to three entries
        // and then sets index 2. A position that exists already is overwritten, so a repeated
        // number keeps its last text.
        while (list.size() < position.value)
            list.append(QString());
        list[int(position.value) - 1] = text;
        p = skipSeparators(t, behind);
    }
    return checkValueRest(this, t, p, close);
}

bool Element::parseButtonValues(const QString &value)
{
    // Plain searches: the texts are read between quotes, so a missing quote is its own error.
    const int open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        reportScriptError(ErrMissing, QStringLiteral("["));
        return false;
    }
    const int close = value.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral("]"));
        return false;
    }
    // The cast gives null on an element that is no Likert; the pairs are then still read and
    // checked for their quotes, but stored nowhere.
    auto *likert = dynamic_cast<Likert *>(this);
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        CheckedInteger point;
        const int end = readCheckedInteger(value, p, point);
        const int opening = value.indexOf(QLatin1Char('"'), end);
        // An opening quote behind the ']' belongs to later text, so it counts as missing here.
        const int closing = opening < 0 || opening > close ? -1 : value.indexOf(QLatin1Char('"'), opening + 1);
        if (closing < 0) {
            reportScriptError(ErrMissing, QStringLiteral("\""));
            return false;
        }
        // setLabel gets an int, so a number that does not fit is passed over and the reading goes
        // on with the next pair.
        if (likert && point.fits)
            likert->setLabel(value.mid(opening + 1, closing - opening - 1), int(point.value));
        p = skipSeparators(value, closing + 1);
    }
    return checkValueRest(this, value, p, close);
}

// A keyword sets flag and leaves labels alone; other text is read as a quoted list and leaves flag
// as the caller set it.
bool Element::parseLabelsAttribute(const QString &value, QStringList &labels, bool &flag)
{
    QString word;
    nextToken(value, 0, word);
    if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        flag = true;
        return true;
    }
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        flag = false;
        return true;
    }
    return parseStringList(value, labels);
}

bool Element::parseColumnsAttribute(const QString &value, QStringList &columns)
{
    // The trimmed copy lets the brackets be turned into the parentheses that parseWordList reads,
    // with value left as it is.
    QString t = trimBlanks(value);
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        t[0] = QLatin1Char('(');
        t[t.size() - 1] = QLatin1Char(')');
    }
    // Words are gathered apart first, so a failed parse adds nothing to columns, and a good one
    // appends to what is there.
    QStringList words;
    if (!parseWordList(this, t, words))
        return false;
    columns += words;
    return true;
}

bool PropertyBag::parseCounterItems(const QString &value)
{
    const int open = value.indexOf(QLatin1Char('('));
    if (trimBlanks(value).isEmpty() || open < 0) {
        reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    // Items may hold calls, so the list ends at the parenthesis that matches its opener.
    const int close = matchingClose(value, open);
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    // Null when this bag is no Selector; the items are then still parsed and evaluated, and their
    // results dropped.
    auto *pool = dynamic_cast<Selector *>(this);
    const auto take = [this, pool](const QString &item) {
        const QString text = trimBlanks(item);
        // An empty item, as between the blank and the comma of "(1 ,2)", adds nothing.
        if (text.isEmpty())
            return true;
        ScriptExpression expression;
        if (!expression.parse(this, text))
            return false;
        // Items are evaluated once, while the attribute is read: the pool receives the resulting
        // value, not the expression.
        const ScriptValue result = expression.evaluate();
        if (pool)
            pool->appendPoolValue(result);
        return true;
    };
    bool quoted = false;
    bool escaped = false;
    int depth = 0;
    int start = open + 1;
    bool begun = false;
    for (int i = open + 1; i < close; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('~')) {
            escaped = !escaped;
            begun = true;
            continue;
        }
        if (c == QLatin1Char('"') && !escaped)
            quoted = !quoted;
        escaped = false;
        if (!quoted && c == QLatin1Char('('))
            ++depth;
        else if (!quoted && c == QLatin1Char(')'))
            --depth;
        // Commas and blanks split only outside quotes and nested parentheses, so "(max(1, 2) 3)"
        // gives the items max(1, 2) and 3.
        if (quoted || depth > 0 || (c != QLatin1Char(',') && !isBlank(c))) {
            begun = true;
            continue;
        }
        // A blank ends an item only when one has begun; further blanks just move start on. In "(1
        // ,2)" the blank takes 1, the comma takes an empty text that adds nothing, and 2 is left
        // for the call after the loop.
        if (c == QLatin1Char(',') || begun) {
            if (!take(value.mid(start, i - start)))
                return false;
            begun = false;
        }
        start = i + 1;
    }
    // No separator follows the last item, so it is taken here; for "()" the text is empty and the
    // call succeeds.
    return take(value.mid(start, close - start));
}

bool parseMonkeyResponseAttribute(Element *item, const QString &value, List *&list)
{
    // The out pointer is set before the values are parsed, so the caller holds the new list even
    // when false comes back.
    list = new List(item, qualifiedItemName(item, QStringLiteral("monkeyResponse")), true);
    list->setSelectionMode(Selector::Replace);
    list->setSelectionRate(Selector::RateAlways);
    return list->parseValueList(value, 0);
}

} // namespace zentrel
