// The lexical rules every attribute-value parser shares: blanks, tokens, '~' escapes, quoted
// text, numbers, parenthesised lists, bracketed expressions and the check of leftover text.
// Positions are UTF-16 code-unit indexes; -1 means none and is passed on by every primitive
// (some turn it into the text's length, as each comment says), so a parser can chain steps
// and test once at the end.
#pragma once

#include "values/ScriptExpression.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zentrel {

class Element;
class PropertyBag;

// 9 to 13, 32, 0x85, 0xA0 and the Unicode space, line and paragraph separators.
bool isBlank(QChar c);
// A blank, a double quote or one of ' ( ) , / : ; = > [ ].
bool isTokenDelimiter(QChar c);
// The text without leading and trailing blanks.
QString trimBlanks(const QString &text);
// The 19 characters that end an attribute name: space ; " ' , ) ( : ] [ > = / * and 9 to 13.
bool isAttributeNameDelimiter(QChar c);
// Skips blanks and reads the lower-cased word up to the next attribute-name delimiter; returns
// where the word ends.
int readAttributeWord(const QString &text, int start, QString &word);

// Start -1 gives the length.
int skipBlanks(const QString &text, int start);
// Start -1 gives -1. Blanks, ',' and ';'.
int skipSeparators(const QString &text, int start);
// Start -1 gives the length.
int tokenEnd(const QString &text, int start);
// Skips blanks, copies the token (empty when a delimiter comes first) and returns its end.
// Start -1 gives the length and leaves the token as it was.
int nextToken(const QString &text, int start, QString &token);
// Decimal integer, 32 bits wrapping; no digit gives -1 at the position after an optional '-'.
// Start -1 gives the length and leaves the value as it was.
int readInteger(const QString &text, int start, int &value);
// The same digit run in 64 bits, saturating at the qint64 bounds; overflow tells that it did.
// Start -1 gives the length and leaves the value as it was.
int readInteger64(const QString &text, int start, qint64 &value, bool &overflow);
// Letters count 10 to 35 whatever the base; an empty token, or one holding a character that is
// neither an ASCII digit nor an ASCII letter, gives -1. Returns the token's end; start -1 gives
// the length and leaves the value as it was.
int readIntegerInBase(const QString &text, int start, int &value, int base);
// Digits and '.'; every '.' switches to the fraction ("1.2.3" is 1.23, "." is 0). No number
// character gives -1 at the position after an optional '-'. Start -1 gives the length.
int readReal(const QString &text, int start, double &value);
// The text between the next two double quotes, no escapes; returns the position behind the
// closing quote, or the length (text unchanged) when a quote is missing or the start is -1.
int nextQuotedText(const QString &text, int start, QString &quoted);

// The searches below ignore case and give -1 for a start of -1.
int indexAfter(const QString &text, int start, const QString &needle);
int indexOfFrom(const QString &text, int start, const QString &needle);
// Copies up to the delimiter; returns the position behind it, -1 (out unchanged) when absent.
int takeUpTo(const QString &text, int start, const QString &delimiter, QString &out);
// As takeUpTo, trimmed, returning the delimiter's own position.
int takeTrimmedUpTo(const QString &text, int start, const QString &delimiter, QString &out);

// Escape- and quote-aware scans; each starts unescaped and outside quotes at the start position.
// Position behind the next unescaped occurrence.
int findUnescaped(const QString &text, int start, QChar c);
// Position of the next occurrence outside quotes and unescaped.
int findUnquoted(const QString &text, int start, QChar c);
// Position behind it.
int findUnquotedAfter(const QString &text, int start, QChar c);
// As findUnquoted, and never inside a "<%" ... "%>" part of quoted text. Searching for the
// double quote itself skips inline parts wherever they stand, so that a quoted text may hold
// quotes inside its inline expressions.
int findUnquotedOutsideInline(const QString &text, int start, QChar c);
// Skips blanks; at or past limit out becomes empty and the result is false; else out is the
// trimmed text up to the next '/' (unchanged when there is none) and the result is true.
bool nextSlashCommand(const QString &text, int start, int limit, QString &out);

// Value readers; the owner reports their messages (none without an owner).
// "(a, b; c)" into its trimmed items; error 1 with "(", ")" or a double quote. End, when given,
// is the position in text behind the closing parenthesis.
bool splitParenthesizedList(PropertyBag *owner, const QString &text, QStringList &items, int *end = nullptr);
// "[expression]"; error 1 with "[" or "]"; then the expression's own parse.
bool parseBracketedExpression(PropertyBag *owner, const QString &text, ScriptExpression &expression);
// "[a; b; c]" into one expression per member. False only without a leading '['.
bool parseBracketedValueList(PropertyBag *owner, const QString &text, QList<ScriptExpression> &values);
// Whether anything but blanks follows position (skipping the bracket at closePosition):
// warning 14 for a misspelt "/command", else warning 22 quoting the rest. -1 gives false quietly.
bool checkValueRest(Element *owner, const QString &text, int position, int closePosition);
// The position of a misspelt "/name = ..." command that the element's scan left inside a value
// (outside quotes, parentheses and brackets), or -1. The value's reader sees only the text before it.
int findStrayCommand(const Element *owner, const QString &value);
// The tilde escapes of a text, resolved from its start: ~" a double quote, ~f a form feed, ~n and
// ~r a line feed, ~t a tab, ~~ a tilde; a tilde before anything else stays.
QString replaceQuotedEscapes(const QString &raw);
// "<%" and "%>" both occur, in any order.
bool hasInlineExpressions(const QString &text);

// The parsed inline expressions of one element's texts, by lower-cased expression text.
class ExpressionCache
{
public:
    const ScriptExpression *find(const QString &key) const;
    void insert(const QString &key, const ScriptExpression &expression);
    int size() const { return _entries.size(); }
    void clear() { _entries.clear(); }

private:
    QHash<QString, ScriptExpression> _entries;
};

} // namespace zentrel
