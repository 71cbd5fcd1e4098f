/*
 * Supplies the small scanning steps from which attribute parsers are put together. Positions are
 * indexes into the text: findEnclosing yields the bounds that readNames and readQuotedStrings then
 * walk, and callbacks decide what happens to each item found. Errors are reported on the owner
 * where they are detected; requireKeyword, findEnclosing and readNames stay silent with a null
 * owner, while readQuotedStrings needs a real one. No state is kept between calls.
 */
#include "model/AttributeReading.h"

#include "model/AttributeSyntax.h"
#include "model/Element.h"

#include <limits>

namespace zentrel {

int keywordIndex(const QString &word, const KeywordTable &table)
{
    for (int i = 0; i < table.count; ++i) {
        if (word.compare(QLatin1String(table.names[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool requireKeyword(PropertyBag *owner, const QString &word, const KeywordTable &table,
                    const QString &argument, int &index)
{
    // The index is written on failure too, so the caller sees -1 then and not an old value.
    index = keywordIndex(word, table);
    if (index >= 0)
        return true;
    if (owner)
        owner->reportScriptError(ErrNotValidSetting, argument);
    return false;
}

bool findEnclosing(PropertyBag *owner, const QString &text, int start, QChar opener, QChar closer,
                   int &openPosition, int &closePosition)
{
    openPosition = findUnquoted(text, start, opener);
    if (openPosition < 0) {
        if (owner)
            owner->reportScriptError(ErrMissing, QString(opener));
        return false;
    }
    // Nested pairs are not counted: the first closer outside quotes wins, so "(a(b)c)" closes at
    // 4. When the opener is missing, closePosition is not written at all.
    closePosition = findUnquoted(text, openPosition + 1, closer);
    if (closePosition < 0) {
        if (owner)
            owner->reportScriptError(ErrMissing, QString(closer));
        return false;
    }
    return true;
}

bool readNames(PropertyBag *owner, const QString &text, int from, int to, const QString &kind,
               const NameLookup &lookup, const NameAccept &accept)
{
    int p = skipSeparators(text, from);
    while (p >= 0 && p < to) {
        QString name;
        const int end = nextToken(text, p, name);
        if (name.isEmpty()) {
            // A delimiter that is no separator: step over it so that the walk ends.
            p = skipSeparators(text, end + 1);
            continue;
        }
        Element *element = lookup(name);
        if (!element) {
            if (owner)
                owner->reportScriptError2(ErrCouldNotLocate, kind, name);
            return false;
        }
        // accept may be an empty function, which takes every element; lookup is called without
        // such a test and must be set. Elements accepted before a failing name stay accepted.
        if (accept && !accept(element, name))
            return false;
        p = skipSeparators(text, end);
    }
    return true;
}

bool readQuotedStrings(Element *owner, const QString &text, int from, int close,
                       const std::function<bool(const QString &)> &each)
{
    int p = skipSeparators(text, from);
    while (p >= 0 && p < close) {
        QString item;
        const int end = owner->readQuotedString(text, p, item);
        if (end < 0 || end > close + 1)
            return false;
        if (!each(item))
            return false;
        p = skipSeparators(text, end);
    }
    return true;
}

int CheckedInteger::toInt() const
{
    // Clamping instead of casting keeps the sign and avoids wrapping: 3000000000 becomes
    // 2147483647.
    return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

int readCheckedInteger(const QString &text, int start, CheckedInteger &number)
{
    // With a negative start nothing is read, and number keeps the values it came with.
    if (start < 0)
        return text.size();
    bool overflow = false;
    const int signAt = skipBlanks(text, start);
    const int end = readInteger64(text, start, number.value, overflow);
    number.present = false;
    // A value of -1 may be written or mean that nothing was read, so presence is decided by
    // looking for a digit in the part consumed.
    for (int i = signAt; i < end; ++i) {
        if (text.at(i).isDigit())
            number.present = true;
    }
    // Two checks are needed: overflow covers numbers beyond 64 bits, the comparisons those that
    // fit there but not in int. 3000000000 passes the first and fails the second.
    number.fits = !overflow && number.value >= std::numeric_limits<int>::min()
        && number.value <= std::numeric_limits<int>::max();
    number.written = number.present ? text.mid(signAt, end - signAt) : QStringLiteral("-1");
    return end;
}

QString numberArgument(const CheckedInteger &number)
{
    return number.fits ? QString::number(number.value) : number.written;
}

PortToken splitPortToken(const QString &token)
{
    struct Prefix {
        const char *text;
        PortPrefix prefix;
        int kind;
    };
    // lptdata before lpt, or lptdata1 would read as lpt with no number.
    static const Prefix prefixes[] = {
        {"com", PortPrefix::Com, 0},
        {"xid", PortPrefix::Xid, 20},
        {"lptdata", PortPrefix::LptData, 8},
        {"lpt", PortPrefix::Lpt, 7},
    };
    PortToken result;
    for (const Prefix &p : prefixes) {
        const QLatin1String text(p.text);
        if (!token.startsWith(text, Qt::CaseInsensitive))
            continue;
        result.prefix = p.prefix;
        result.kind = p.kind;
        CheckedInteger number;
        const int at = text.size();
        // Only a digit directly behind the prefix starts a number, so a sign is never read here
        // and -1 stays free to mean none.
        if (at < token.size() && token.at(at).isDigit()) {
            readCheckedInteger(token, at, number);
            // A number too large for int becomes the largest int, with numberFits false to tell it
            // from a real one.
            result.number = number.fits ? int(number.value) : std::numeric_limits<int>::max();
            result.numberFits = number.fits;
        }
        return result;
    }
    return result;
}

bool readQuotedPortName(PropertyBag *owner, const QString &text, int position, QString &name, int &end,
                        int &closePosition)
{
    int open = -1;
    if (!findEnclosing(owner, text, position, QLatin1Char('('), QLatin1Char(')'), open, closePosition))
        return false;
    const int quoteEnd = nextQuotedText(text, open + 1, name);
    // A quoted text that ends behind the ')' lies outside the parentheses, so reading resumes just
    // after the ')'. The result is still true; callers judge the name themselves.
    end = quoteEnd <= closePosition ? quoteEnd : closePosition + 1;
    return true;
}

} // namespace zentrel
