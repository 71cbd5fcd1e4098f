/*
 * Finds where elements begin and end in a script text and converts positions to line numbers. The
 * opening scan yields a type and name; its type goes to the closing scan, started behind the
 * opening tag. Both scans keep no state, while TextLines remembers its last position.
 */
#include "model/TagScanner.h"

#include "model/AttributeSyntax.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

#include <algorithm>

namespace zentrel {

namespace {

bool isTagLetter(QChar c)
{
    const ushort u = c.unicode();
    // Digits and signs are no tag letters; beyond ASCII, Unicode decides.
    if (u < 128)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return c.isLetter();
}

// Whether the token behind from (blanks skipped) is the keyword, compared in place; end
// receives the token's end.
bool tokenIsKeyword(const QString &text, int from, const QString &keyword, int &end)
{
    const int start = skipBlanks(text, from);
    end = tokenEnd(text, start);
    // Comparing lengths first keeps "trials" from matching "trial". The end is set on a mismatch
    // too, because the close scan continues from there.
    return end - start == keyword.size()
        && text.midRef(start, end - start).compare(keyword, Qt::CaseInsensitive) == 0;
}

} // namespace

int findElementOpenTag(const QString &text, int start, int &type, QString &name)
{
    type = -1;
    if (start < 0)
        return -1;
    name.clear();
    int from = start;
    for (;;) {
        const int behindOpen = findUnquotedAfter(text, from, QLatin1Char('<'));
        if (behindOpen < 0)
            return -1;
        QString token;
        const int end = nextToken(text, behindOpen, token);
        const int id = token.isEmpty() ? -1 : ZTSchemaRegistry::typeIdForName(token);
        // A '<' before an unknown word is ordinary text, so the search goes on behind that word.
        if (id < 0) {
            from = end;
            continue;
        }
        type = id;
        const int close = takeTrimmedUpTo(text, skipBlanks(text, end), QStringLiteral(">"), name);
        return close < 0 ? -1 : close + 1;
    }
}

int findElementCloseTag(const QString &text, int start, int type, int &tagStart)
{
    tagStart = -1;
    const int n = text.size();
    // The type is checked here because it selects the keyword below.
    if (start < 0 || type < 0 || type >= kTypeCount || start >= n)
        return -1;
    const QString keyword = typeKeyword(type);
    int from = start;
    for (;;) {
        // One walk finds the next unescaped '<' and also tells whether it stands outside double
        // quotes counted from where this search began; a separate quote scan per '<' would
        // make long element bodies quadratic.
        bool escaped = false;
        bool quoted = false;
        int open = -1;
        for (int i = from; i < n; ++i) {
            const QChar ch = text.at(i);
            if (ch == QLatin1Char('~')) {
                // Tildes pair up: "~<" is skipped, but in "~~<" the second cancels the first and
                // the '<' counts.
                escaped = !escaped;
                continue;
            }
            if (ch == QLatin1Char('<') && !escaped) {
                open = i;
                break;
            }
            if (ch == QLatin1Char('"') && !escaped)
                quoted = !quoted;
            escaped = false;
        }
        if (open < 0)
            return -1;
        const int behind = skipBlanks(text, open + 1);
        if (behind < n && text.at(behind) == QLatin1Char('/')) {
            if (behind + 1 >= n)
                return -1;
            int end = 0;
            if (tokenIsKeyword(text, behind + 1, keyword, end)) {
                const int gt = skipBlanks(text, end);
                if (gt < n && text.at(gt) == QLatin1Char('>')) {
                    tagStart = open;
                    // This is the '>' itself, whereas findElementOpenTag returns the position
                    // behind it.
                    return gt;
                }
            }
            from = end;
        } else if (behind < n && isTagLetter(text.at(behind))) {
            int end = 0;
            // The quote state matters only for opening tags; a close tag is accepted either way.
            if (!quoted && tokenIsKeyword(text, behind, keyword, end))
                return -1;
            from = behind;
        } else {
            from = behind;
        }
    }
}

int TextLines::lineAt(int position)
{
    position = qBound(0, position, _text.size());
    // The running count only moves forward, so an earlier position starts again from the top.
    if (position < _counted) {
        _counted = 0;
        _line = 1;
    }
    _line += _text.midRef(_counted, position - _counted).count(QLatin1Char('\n'));
    _counted = position;
    // Needs _dropped in ascending order, duplicates allowed. With {3, 3, 8}, position 5 adds 2.
    // The sum is kept out of _line, which would otherwise count these again at the next call.
    const int dropped = int(std::upper_bound(_dropped.cbegin(), _dropped.cend(), position) - _dropped.cbegin());
    return _line + dropped;
}

} // namespace zentrel
