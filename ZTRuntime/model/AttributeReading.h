// The steps that the attribute-value readers repeat: an opener and its closer, names resolved
// through a lookup, quoted strings up to a close position, keyword tables, port tokens, and
// integers read in 64 bits so that a number beyond int is reported instead of wrapping.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zentrel {

class Element;
class PropertyBag;

// No range, list or position a script writes may grow storage beyond this many entries.
constexpr int kMaxExpandedEntries = 1000000;

// A keyword table of the engine: names in code order, compared without regard to case.
struct KeywordTable {
    const char *const *names;
    int count;
};

// The index of word in the table, compared case-insensitively with every entry (so tables that
// are not alphabetical work too); -1 when absent.
int keywordIndex(const QString &word, const KeywordTable &table);
// As keywordIndex; a missing word gives error 24 with argument.
bool requireKeyword(PropertyBag *owner, const QString &word, const KeywordTable &table,
                    const QString &argument, int &index);

// The keyword at start (nextToken) looked up in the table: out is its index or -1; returns the
// position behind the token.
int readKeyword(PropertyBag *owner, const QString &value, int start, const char *const *table, int count,
                int &out);

// "(a b, c)": blanks and commas separate, "()" gives nothing; error 1 with "(", ")" or '"'.
bool parseWordList(PropertyBag *owner, const QString &value, QStringList &words);
// The quoted-string escapes replaced from start on; returns where it stopped.
int unescapeText(QString &text, int start);
// An item value of a port or response-pad stimulus in base; error 24 when it does not read or
// lies outside the bounds. The value is returned in every case.
int parseItemInteger(PropertyBag *owner, const QString &text, int base, int minimum, int maximum);

// The opener found outside quotes from start, then the closer outside quotes behind it; a
// missing one gives error 1 with its character. Positions are those of the two characters.
bool findEnclosing(PropertyBag *owner, const QString &text, int start, QChar opener, QChar closer,
                   int &openPosition, int &closePosition);

// Tokens between from and to (blanks and separators skipped), each resolved through lookup; a
// name the lookup does not find gives error 15 with kind and the name. accept is called with
// every element found and may stop the reading by answering false (it reports).
using NameLookup = std::function<Element *(const QString &name)>;
using NameAccept = std::function<bool(Element *element, const QString &name)>;
bool readNames(PropertyBag *owner, const QString &text, int from, int to, const QString &kind,
               const NameLookup &lookup, const NameAccept &accept);

// Escaped quoted strings (Element::readQuotedString) from from up to close, separated by blanks
// or separators; false at the first that cannot be read. each is called with every string.
bool readQuotedStrings(Element *owner, const QString &text, int from, int close,
                       const std::function<bool(const QString &)> &each);

// An integer read as written, in 64 bits. fits tells whether it lies in int; written is the
// text of the number ('-' and digits) for messages.
struct CheckedInteger {
    qint64 value = -1;
    bool present = false;
    bool fits = true;
    QString written;
    int toInt() const;  // clamped to int
};
int readCheckedInteger(const QString &text, int start, CheckedInteger &number);
// The number as messages quote it: as written when it is out of int, else in decimal.
QString numberArgument(const CheckedInteger &number);

// A port token: com, xid, lptdata or lpt (tested in that order, ignoring case), the number
// behind the prefix (-1 when none) and where the prefix ends. Each caller keeps its own rule
// for a missing number and for a quoted name.
enum class PortPrefix { None, Com, Xid, LptData, Lpt };
struct PortToken {
    PortPrefix prefix = PortPrefix::None;
    int kind = -1;       // input-device code: 0 com, 20 xid, 8 lptdata, 7 lpt
    int number = -1;     // -1 when no digit follows the prefix
    bool numberFits = true;
};
PortToken splitPortToken(const QString &token);
// The quoted name in parentheses behind position: error 1 with "(" or ")" when a parenthesis is
// missing; name is the text between the next two double quotes behind the '('. end is the
// position behind the closing quote (behind the ')' when there is no name).
bool readQuotedPortName(PropertyBag *owner, const QString &text, int position, QString &name, int &end,
                        int &closePosition);

struct InputDeviceRef;
// The "port" of port stimuli and the port lists of the defaults element: com/xid with a number
// or a quoted name, lptdata, lpt, eyetracker. Without a parallel port, lpt is an error with
// desktop set, else a warning when warn is set.
bool parsePortDeviceAttribute(Element *owner, const QString &value, InputDeviceRef &device, bool desktop,
                              bool warn);
// The response element's "mode"; anykey is stored as anyresponse (1).
bool parseResponseElementMode(Element *owner, const QString &value, int &mode);

} // namespace zentrel
