/*
 * Turns the text of a script expression into a tree of ExpressionNodes, or into a plain value when
 * the root is constant. parse() first normalises the text, so the rest can work on index ranges
 * [start, end) of one string without white space. parseStatements cuts it into statements,
 * parseExpression splits an expression at its loosest operator and recurses into both sides, and
 * parseOperand or parseMemberAccess resolves the names and literals left over. A failure is often
 * reported again by the callers as they unwind, but only the first report is shown. Depth, owner
 * and target expression are members of the single parser, so parses cannot nest.
 */
#include "values/ExpressionParser.h"

#include "model/Element.h"
#include "values/ExpressionOperators.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

#include <QLocale>

#include <cmath>

namespace zentrel {

namespace {

// The double-quote and '~' state of a left-to-right scan. take() is true for a character the
// scan reads as code: outside a string, neither a quote nor a '~', and not escaped by one.
struct QuoteScan {
    // Both flags carry over from one character to the next. A scan must therefore feed the
    // characters in order, and may jump ahead only over text that holds no quote and no '~' or
    // whose strings are closed.
    bool inString = false;
    bool escaped = false;

    // Updates the state for c and tells whether the caller should look at it. Characters inside a
    // string give false, so an operator, bracket or ';' in a literal never counts as syntax.
    bool take(ushort c)
    {
        if (inString) {
            if (c == '"' && !escaped)
                inString = false;
            // A second '~' cancels the first. In "a~~" the closing quote therefore ends the
            // string, while in "a~" the quote is escaped and the string stays open.
            escaped = c == '~' ? !escaped : false;
            return false;
        }
        if (c == '"') {
            // An escaped quote outside a string opens nothing; it only uses up the escape.
            if (!escaped)
                inString = true;
            escaped = false;
            return false;
        }
        if (c == '~') {
            escaped = !escaped;
            return false;
        }
        escaped = false;
        return true;
    }
};

// Created by the first instance() call and deleted by destroyInstance(), after which the next
// instance() builds a new one.
ExpressionParser *s_parser = nullptr;

// Functions registered by setTestBuiltin. parseFunctionCall asks this table before the schema
// registry, so an entry here replaces the builtin of the same name.
QHash<QString, BuiltinFunction> &testBuiltins()
{
    static QHash<QString, BuiltinFunction> table;
    return table;
}

struct NamedReal {
    const char *name;
    double value;
};

// Stored lower-cased: the normalised text is lower case.
const NamedReal kRealConstants[] = {
    {"m_e", 2.718281828459045},     {"m_log2e", 1.4426950408889634}, {"m_log10e", 0.4342944819032518},
    {"m_ln2", 0.6931471805599453},  {"m_ln10", 2.302585092994046},   {"m_pi", 3.141592653589793},
    {"m_pi_2", 1.5707963267948966}, {"m_pi_4", 0.7853981633974483},  {"m_1_pi", 0.3183098861837907},
    {"m_2_pi", 0.6366197723675814}, {"m_2_sqrtpi", 1.1283791670955126}, {"m_sqrt2", 1.4142135623730951},
};

// The index in this table is the keyword's offset from KeyIf, so the order must follow the Key
// codes. "else if" must also stand before "else": the first match wins, and "else" would otherwise
// take the front of every "else if".
const char *const kKeywords[] = {"if", "else if", "else", "return", "while", "var"};
// Parallel to kKeywords and indexed by the same offset. The blanks make up for the white space
// that normalize() removed.
const char *const kKeywordDisplay[] = {" if", " else if", " else ", " return ", " while", " var "};

// The Key codes must be consecutive from KeyIf to KeyVar: matchKeyword computes a code by adding
// to the first one, and displayText subtracts it again.
constexpr ushort kFirstCode = ExpressionParser::KeyIf;
constexpr ushort kLastCode = ExpressionParser::KeyVar;

bool isKeywordCode(ushort c) { return c >= kFirstCode && c <= kLastCode; }

bool isAsciiLetter(ushort c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(ushort c) { return c >= '0' && c <= '9'; }
// Plain ASCII is decided without Qt's character tables; only characters above 127 are looked up
// there, so accented and non-Latin letters may appear in names.
bool isLetter(QChar c) { return isAsciiLetter(c.unicode()) || (c.unicode() > 127 && c.isLetter()); }
bool isLetterOrDigit(QChar c)
{
    return isAsciiLetter(c.unicode()) || isAsciiDigit(c.unicode()) || (c.unicode() > 127 && c.isLetterOrNumber());
}

// Gives 0 for an index outside the text, so callers can look one character ahead, or pass a
// position of -1 for "not found", without a check. The bound is the whole text and not the
// caller's range, which is why some callers also compare with end.
ushort at(const QString &text, int i) { return i >= 0 && i < text.size() ? text.at(i).unicode() : 0; }

// Accepts digits only, so "-3", "+3" and "3.0" are not indexes. A run of digits too large for an
// int fails as well, through ok.
bool isIntegerText(const QString &text, int &value)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c.unicode()))
            return false;
    }
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

// Reads in the C locale, so the decimal separator is a point whatever the user's settings are.
bool toFiniteReal(const QString &text, double &value)
{
    // «inf» and «nan» stay names: a non-finite conversion is no literal.
    bool ok = false;
    value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(value);
}

// Keeps a recursion count and refuses to go deeper than the bound.
class DepthGuard
{
public:
    // Counts up even when the new level turns out too deep; the destructor takes it back on every
    // return path, so the early returns need no clean-up.
    explicit DepthGuard(int &depth) : _depth(depth) { ++_depth; }
    ~DepthGuard() { --_depth; }
    bool tooDeep() const { return _depth > ExpressionLimits::current().parseDepth; }

private:
    // A reference to the parser's _depth, which parseStatements, parseExpression and parseMember
    // share. The bound thus limits their nesting taken together, and with it the use of the call
    // stack.
    int &_depth;
};

// Sets the flag for as long as the object lives, so every return from parse() clears it.
class ParsingFlag
{
public:
    explicit ParsingFlag(bool &flag) : _flag(flag) { _flag = true; }
    ~ParsingFlag() { _flag = false; }

private:
    bool &_flag;
};

// A statement frame of an if or while statement.
struct StatementFrame {
    // Brace stands for an open '{'; the other kinds are keywords whose body has not ended yet.
    enum Kind { If, ElseIf, Else, While, Brace };
    int position;
    Kind kind;
    // Parentheses still open within this frame. If, else-if and while frames start at 1 because
    // their '(' is stepped over when the frame is pushed; a frame may only be closed at 0.
    int depth;
    // First index behind the '(' of the condition. A Brace frame holds -1, and an Else frame holds
    // the index of the else itself.
    int conditionStart;
    // Index of the ')' that ends the condition, or -1 while it is open. The body starts one behind
    // it. For an Else it is the index of the else, so the same sum finds the start of its body.
    int conditionEnd;
    bool isKeyword() const { return kind != Brace; }
    // False for Brace and Else frames, which have no condition to wait for.
    bool conditionOpen() const { return conditionStart != -1 && conditionEnd == -1; }
};

} // namespace

PropertyBag *placeholderTrial() { return Script::noTrial(); }

PropertyBag *placeholderBlock() { return Script::noBlock(); }

PropertyBag *placeholderExpt() { return Script::noExpt(); }

// Makes normalised text readable for an error message by writing the keyword codes out as words:
// the code for if followed by (a>1) is shown as " if(a>1)". Text without codes passes through
// unchanged.
QString displayText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (isKeywordCode(c.unicode()))
            out += QLatin1String(kKeywordDisplay[c.unicode() - kFirstCode]);
        else
            out += c;
    }
    return out;
}

// Replaces text by the content of its first quoted string, with the '~' escapes resolved. Whatever
// stands before the opening or behind the closing quote is dropped. Text is written only on
// success, so after ErrUnmatchedQuote the caller still has its input.
int unquoteString(QString &text)
{
    const int open = text.indexOf(QLatin1Char('"'));
    if (open < 0)
        return ErrUnmatchedQuote;
    QString out;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == '"') {
            text = out;
            return 0;
        }
        if (c.unicode() != '~') {
            out += c;
            continue;
        }
        // The character behind '~' is consumed here, so an escaped quote cannot end the string. A
        // '~' at the very end leaves no closing quote and counts as unmatched.
        if (++i >= text.size())
            break;
        switch (text.at(i).unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case '~': out += QLatin1Char('~'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'f': out += QLatin1Char('\f'); break;
        // A '~' before any other character yields a NUL character in place of the pair.
        default: out += QChar(0); break;
        }
    }
    return ErrUnmatchedQuote;
}

ExpressionParser *ExpressionParser::instance()
{
    if (!s_parser)
        s_parser = new ExpressionParser;
    return s_parser;
}

void ExpressionParser::destroyInstance()
{
    // A teardown reached from inside a parse leaves the running parser alone.
    if (s_parser && s_parser->_parsing)
        return;
    delete s_parser;
    s_parser = nullptr;
}

// A null function removes the entry, which brings the registry's builtin back. Calls are looked up
// in normalised text, so the name has to be given in lower case to be found.
void ExpressionParser::setTestBuiltin(const QString &name, BuiltinFunction function)
{
    if (function)
        testBuiltins().insert(name, function);
    else
        testBuiltins().remove(name);
}

ExpressionParser::ExpressionParser()
{
    // Filled in table order, because matchKeyword turns the index in _keywords into the keyword's
    // code.
    for (const char *keyword : kKeywords)
        _keywords << QString::fromLatin1(keyword);
    for (const NamedReal &constant : kRealConstants)
        _constants.insert(QString::fromLatin1(constant.name), ScriptValue(constant.value));
    // Truth values are plain integers, matching the 1 and 0 that the comparison and logical
    // operators give.
    _constants.insert(QStringLiteral("true"), ScriptValue(qint64(1)));
    _constants.insert(QStringLiteral("false"), ScriptValue(qint64(0)));
    // The three placeholders are fetched once, when the parser is built, and the table keeps those
    // pointers for the parser's whole life.
    _constants.insert(QStringLiteral("notrial"), ScriptValue(placeholderTrial()));
    _constants.insert(QStringLiteral("noblock"), ScriptValue(placeholderBlock()));
    _constants.insert(QStringLiteral("noexpt"), ScriptValue(placeholderExpt()));
    _constants.insert(QStringLiteral("null"), ScriptValue());
}

ExpressionParser::~ExpressionParser() = default;

// Returns 0 or an error code, and reports the error unless _quiet is set. Text that holds no
// statement, such as a lone ';', succeeds and leaves the expression without a new value or tree.
int ExpressionParser::parse(ScriptExpression *expression, const QString &text, PropertyBag *owner)
{
    // Tested before the flag object exists. Were the flag object made first, its destructor would
    // clear _parsing on this return while the outer parse is still running.
    if (_parsing) {
        // Per-parse state lives in this one object; a parse begun from inside another would
        // corrupt it.
        if (!_quiet) {
            if (owner)
                owner->reportScriptError(ErrNullPointer, text);
            else
                raiseError(ErrNullPointer, text);
        }
        return ErrNullPointer;
    }
    ParsingFlag parsing(_parsing);
    // From here on the members describe this parse alone. The error count must be 0 again, or
    // reportError would keep the first error of this parse to itself.
    _errorCount = 0;
    _depth = 0;
    _expression = expression;
    _owner = owner;
    if (!expression) {
        reportError(ErrNullPointer, text);
        return ErrNullPointer;
    }
    if (text.isEmpty()) {
        reportError(ErrEmptyExpression, text);
        return ErrEmptyExpression;
    }
    // Nodes belong to the current Script; without one there is nowhere to keep them.
    if (!Script::current()) {
        reportError(ErrUnknownElementOrProperty, text);
        return ErrUnknownElementOrProperty;
    }
    // Works on a copy, so errors reported from here still show the text as the user wrote it.
    QString normalized = text;
    int code = normalize(normalized);
    if (code != 0) {
        reportError(code, text);
        return code;
    }
    ExpressionNode *root = nullptr;
    code = parseStatements(root, normalized, 0, normalized.size());
    if (code != 0) {
        reportError(code, text);
        return code;
    }
    if (!root)
        return 0;
    // A constant root needs no tree: its value is stored directly and there is nothing left to
    // evaluate.
    if (root->isConstant())
        expression->_value = root->value();
    else
        expression->setTree(root);
    return 0;
}

// Shows the first error of a parse and only counts later ones. The innermost method reports first
// and with the narrowest text, so the user sees the exact spot, although callers report the same
// code again with wider ranges. Without an owner the error is raised globally.
void ExpressionParser::reportError(int code, const QString &text)
{
    if (_quiet)
        return;
    if (_errorCount == 0) {
        const QString shown = displayText(text);
        if (_owner)
            _owner->reportScriptError(code, shown);
        else
            raiseError(code, shown);
    }
    ++_errorCount;
}

// Brings the text into the form the other methods expect: no white space, lower case and
// one-character keyword codes, all outside strings only. For example, If (A > 1) Return 2; becomes
// the if code, (a>1), the return code and 2; in that order. On failure text is left unchanged.
int ExpressionParser::normalize(QString &text) const
{
    QString out;
    out.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    // True where a keyword may begin: at the start, behind white space and behind ';', '{' or '}'.
    // A letter that is not part of a keyword, a quote or a '~' clears it, so the if inside a
    // longer name is not taken for a keyword.
    bool tokenStart = true;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        const ushort c = ch.unicode();
        // Characters 7 to 13 and the blank count as white space. Outside strings it vanishes but
        // marks a token start; this is the last moment at which it can separate a keyword from a
        // name.
        if ((c >= 7 && c <= 13) || c == 32) {
            if (inString)
                out += ch;
            else
                tokenStart = true;
            escaped = false;
        } else if (c == '"') {
            out += ch;
            tokenStart = false;
            if (!escaped)
                inString = !inString;
            escaped = false;
        } else if (c == '~') {
            out += ch;
            escaped = !escaped;
            tokenStart = false;
        } else if (c == ';' || c == '{' || c == '}') {
            out += ch;
            if (!inString)
                tokenStart = true;
        } else if (inString || escaped) {
            // String content and escaped characters are copied as they are, so literals keep their
            // capitals.
            out += ch;
            escaped = false;
        } else if (isLetter(ch)) {
            int position = i;
            ushort code = 0;
            // matchKeyword looks at the original text, since "else if" contains a blank that the
            // output no longer has.
            if (tokenStart && matchKeyword(text, position, code)) {
                out += QChar(code);
                i = position;
            } else {
                out += ch.toLower();
                tokenStart = false;
            }
        } else {
            out += ch.toLower();
        }
    }
    if (inString)
        return ErrUnmatchedQuote;
    if (escaped)
        return ErrInvalidEscape;
    text = out;
    return 0;
}

// Tries the keywords at position. On a match it gives the code and moves position to the keyword's
// last character, so that the ++i of the caller's loop continues behind it. Without a match both
// arguments stay untouched.
bool ExpressionParser::matchKeyword(const QString &text, int &position, ushort &code) const
{
    for (int k = 0; k < _keywords.size(); ++k) {
        const QString &keyword = _keywords.at(k);
        if (text.midRef(position, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0)
            continue;
        const int behind = position + keyword.size();
        // A letter or digit right behind means a longer word. In "else iffy" the entry "else if"
        // is refused because an f follows, and then "else" matches, with iffy left as a name.
        if (behind < text.size() && isLetterOrDigit(text.at(behind)))
            continue;
        code = ushort(kFirstCode + k);
        position = behind - 1;
        return true;
    }
    return false;
}

// A name starts with a letter, '_' or '$', and may have digits from the second character on.
bool ExpressionParser::isValidVarName(const QString &name) const
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start = isLetter(c) || c.unicode() == '_' || c.unicode() == '$';
        if (!start && (i == 0 || !isLetterOrDigit(c)))
            return false;
    }
    const QString lower = name.toLower();
    // parseOperand looks for constants before variables, so a variable called m_pi could be
    // declared but never read. Keywords are refused for a similar reason: they no longer reach a
    // name as letters.
    return !_constants.contains(lower) && !_keywords.contains(lower);
}

// Searches the fixed table first and then tries the text as a colour. out is written only when the
// result is true.
bool ExpressionParser::lookupConstant(const QString &name, ScriptValue &out) const
{
    const auto it = _constants.constFind(name.trimmed().toLower());
    if (it != _constants.constEnd()) {
        out = it.value();
        return true;
    }
    ZTColor color;
    if (ZTColor::parse(name, color)) {
        out = color;
        return true;
    }
    return false;
}

// Gives the node the owner of the current parse. Nodes go through here, apart from variables,
// which come from the expression itself.
ExpressionNode *ExpressionParser::makeNode(int kind, const QString &text)
{
    ExpressionNode *node = ExpressionNode::create(kind, text);
    if (node)
        node->setOwner(_owner);
    return node;
}

// Adds a statement to the result of a statement list. The first one is kept bare and a block is
// made only when a second arrives: a=1; alone stays an assignment, and a=1;b=2; becomes a block of
// two. This also lets a single constant reach parse() as a constant root.
void ExpressionParser::addToList(ExpressionNode *&out, ExpressionNode *node, const QString &text)
{
    // Statements that produce no node, such as a declaration without a value or an empty block,
    // are left out.
    if (!node)
        return;
    if (!out) {
        out = node;
        return;
    }
    // An opIf or opWhile node is an Operator too, so the evaluation has to be compared as well. If
    // the first statement is itself a block, later statements are appended to it, which keeps
    // their order of execution.
    if (out->kind() != ExpressionNode::Operator || out->evaluation() != opBlock) {
        ExpressionNode *block = makeNode(ExpressionNode::Operator, text);
        block->setEvaluation(opBlock);
        block->addChild(out);
        out = block;
    }
    out->addChild(node);
}

// Cuts [start, end) into statements at ';', at brace groups and at keywords, and joins their nodes
// with addToList. Only the outermost brace level is looked at; the inside of a block comes back
// here through parseBlock. An empty range gives a null out and success.
int ExpressionParser::parseStatements(ExpressionNode *&out, const QString &text, int start, int end)
{
    out = nullptr;
    const QString range = text.mid(start, end - start);
    DepthGuard guard(_depth);
    if (guard.tooDeep()) {
        reportError(ErrExpressionIsInvalid, range);
        return ErrExpressionIsInvalid;
    }
    QuoteScan quotes;
    int depth = 0;
    // Start of the statement not yet parsed. Whatever consumes a statement moves it one behind
    // that statement's last character.
    int b = start;
    for (int i = start; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (!quotes.take(c))
            continue;
        ExpressionNode *node = nullptr;
        int code = 0;
        if (depth == 0 && (c == KeyIf || c == KeyWhile || c == KeyReturn || c == KeyVar)) {
            // The three keyword parsers take over from here and leave position on the last
            // character they used. They consume whole strings and brace groups, so quotes and
            // depth are still right when the loop goes on behind it.
            int position = i;
            if (c == KeyReturn)
                code = parseReturn(node, text, position, end);
            else if (c == KeyVar)
                code = parseVar(node, text, position, end);
            else
                code = parseConditional(node, c, text, position, end);
            if (code != 0) {
                reportError(code, range);
                return code;
            }
            addToList(out, node, range);
            i = position;
            b = position + 1;
        } else if (c == ';' && depth == 0) {
            // Equal positions mean an empty statement, as in ";;", which is passed over.
            if (b < i) {
                code = parseExpression(node, text, b, i);
                if (code != 0) {
                    reportError(code, range);
                    return code;
                }
                addToList(out, node, range);
            }
            b = i + 1;
        } else if (c == '{') {
            // Only the outermost '{' sets the start; nested ones just deepen the count until the
            // matching '}' brings it back to 0.
            if (depth++ == 0)
                b = i;
        } else if (c == '}') {
            if (--depth == 0) {
                code = parseBlock(node, text, b, i + 1);
                if (code != 0) {
                    reportError(code, range);
                    return code;
                }
                addToList(out, node, range);
                b = i + 1;
            }
        }
    }
    if (quotes.inString) {
        reportError(ErrUnmatchedQuote, range);
        return ErrUnmatchedQuote;
    }
    // The last statement needs no ';'. In "a=1;b" the loop handles a=1 and this part handles b.
    if (b < end) {
        ExpressionNode *node = nullptr;
        const int code = parseExpression(node, text, b, end);
        if (code != 0) {
            reportError(code, range);
            return code;
        }
        addToList(out, node, range);
    }
    const int code = depth != 0 ? ErrUnmatchedBracket : quotes.escaped ? ErrInvalidEscape : 0;
    if (code != 0)
        reportError(code, range);
    return code;
}

// Expects a range that includes both braces and parses what lies between them. "{}" is valid and
// gives a null out.
int ExpressionParser::parseBlock(ExpressionNode *&out, const QString &text, int start, int end)
{
    out = nullptr;
    if (end - start < 2 || at(text, start) != '{' || at(text, end - 1) != '}') {
        reportError(ErrUnmatchedBracket, text.mid(start, end - start));
        return ErrUnmatchedBracket;
    }
    return parseStatements(out, text, start + 1, end - 1);
}

// Parses one whole if chain or while loop, starting at its keyword. A single scan keeps a stack of
// open frames; only the bottom frame builds nodes, while nested statements are tracked just to
// find their end and are parsed when the enclosing body goes through parseStatements. The result
// has one block per branch, holding condition and body, or the body alone for an else: if(a)b;else
// c; gives opIf over [a, b] and [c].
int ExpressionParser::parseConditional(ExpressionNode *&out, ushort code, const QString &text, int &position,
                                       int end)
{
    out = nullptr;
    const int p = position;
    ExpressionNode *statement = makeNode(ExpressionNode::Operator, text.mid(p, end - p));
    statement->setEvaluation(code == KeyIf ? opIf : opWhile);
    ExpressionNode *branch = nullptr;
    QVector<StatementFrame> stack;
    QuoteScan quotes;
    int i = p;
    // Captures i by reference, so the reported text runs from the keyword to where the scan stood.
    // The qMin is for failures found after the loop, when i already equals end.
    auto fail = [&](int failure) {
        reportError(failure, text.mid(p, qMin(i, end - 1) - p + 1));
        return failure;
    };
    // The body of the branch just closed: from behind its condition (or its else) to last.
    auto appendBody = [&](const StatementFrame &closed, int last) {
        if (!branch)
            return fail(ErrNullPointer);
        ExpressionNode *body = nullptr;
        // Nested statements inside the body get their nodes here. For an if the range starts
        // behind the ')' of the condition; for an else it starts behind the else.
        const int failure = parseStatements(body, text, closed.conditionEnd + 1, last);
        if (failure != 0)
            return failure;
        // An empty body must still count as one, or the branch reads as an else.
        if (!body)
            body = makeNode(ExpressionNode::NoOp, QStringLiteral("noop"));
        branch->addChild(body);
        return 0;
    };
    auto isElseCode = [&](int j) { return at(text, j) == KeyElseIf || at(text, j) == KeyElse; };
    for (; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (!quotes.take(c))
            continue;
        if (c == KeyIf || c == KeyWhile) {
            // The '(' must follow at once, as white space is already gone.
            if (at(text, i + 1) != '(' || i + 1 >= end)
                return fail(ErrMissingParenthesis);
            stack.append({i, c == KeyIf ? StatementFrame::If : StatementFrame::While, 1, i + 2, -1});
            // Steps over the '(' because the new frame already counts it in its depth of 1.
            ++i;
        } else if (c == '(') {
            if (!stack.isEmpty())
                ++stack.last().depth;
        } else if (c == ')') {
            if (stack.isEmpty())
                continue;
            StatementFrame &top = stack.last();
            if (--top.depth < 0)
                return fail(ErrUnmatchedParenthesis);
            // Only the parenthesis that brings the frame to 0 while its condition is open ends the
            // condition. In if((a)*b) the ')' behind a lowers the depth from 2 to 1 and is passed
            // over.
            if (top.depth == 0 && top.conditionOpen()) {
                top.conditionEnd = i;
                // One frame on the stack means that the condition belongs to this statement and
                // not to a nested one.
                if (stack.size() == 1) {
                    ExpressionNode *condition = nullptr;
                    const int failure = parseExpression(condition, text, top.conditionStart, i);
                    if (failure != 0)
                        return failure;
                    if (!condition)
                        return fail(ErrEmptyExpression);
                    branch = makeNode(ExpressionNode::Operator, text.mid(i, end - i));
                    branch->setEvaluation(opBlock);
                    branch->addChild(condition);
                    statement->addChild(branch);
                }
            }
        } else if (c == KeyElseIf || c == KeyElse) {
            if (stack.isEmpty())
                return fail(ErrExpressionSyntax);
            // An else belongs to an if or else if; one after a while or an else is misplaced.
            if (stack.last().kind == StatementFrame::While || stack.last().kind == StatementFrame::Else)
                return fail(ErrExpressionSyntax);
            // The else replaces the frame it belongs to, so the stack keeps its size. As the
            // innermost open if is on top, an else binds to the nearest one: in if(a)if(b)c;else
            // d; it belongs to if(b).
            const StatementFrame closed = stack.takeLast();
            if (closed.depth != 0)
                return fail(ErrUnmatchedParenthesis);
            if (c == KeyElseIf) {
                if (i + 1 >= end || at(text, i + 1) != '(')
                    return fail(ErrMissingParenthesis);
                stack.append({i, StatementFrame::ElseIf, 1, i + 2, -1});
            } else {
                stack.append({i, StatementFrame::Else, 0, i, i});
            }
            if (stack.size() == 1) {
                // The body must be attached before branch is pointed at the new else, since
                // appendBody adds to the current branch. For an else if, the new branch follows
                // once its condition closes.
                const int failure = appendBody(closed, i);
                if (failure != 0)
                    return failure;
                if (c == KeyElse) {
                    branch = makeNode(ExpressionNode::Operator, text.mid(i, end - i));
                    branch->setEvaluation(opBlock);
                    statement->addChild(branch);
                }
            }
            // As with if, the new frame already counts this '('.
            if (c == KeyElseIf)
                ++i;
        } else if (c == '{') {
            // Neither a block nor a ';' may stand inside a condition.
            if (!stack.isEmpty() && stack.last().conditionOpen())
                return fail(ErrExpressionIsInvalid);
            stack.append({i, StatementFrame::Brace, 0, -1, -1});
        } else if (c == ';') {
            if (!stack.isEmpty() && stack.last().conditionOpen())
                return fail(ErrExpressionIsInvalid);
            // A ';' ends not only the innermost unbraced body but every keyword frame around it up
            // to the next brace. In if(a)if(b)c; it closes both ifs.
            while (!stack.isEmpty() && stack.last().isKeyword()) {
                // When an else follows, the frame on top has to stay open, because the else branch
                // takes its place in the next step.
                if (isElseCode(i + 1)) {
                    if (stack.last().kind == StatementFrame::Else || stack.last().kind == StatementFrame::While)
                        return fail(ErrExpressionSyntax);
                    break;
                }
                const StatementFrame closed = stack.takeLast();
                if (closed.depth != 0)
                    return fail(ErrUnmatchedParenthesis);
                if (stack.isEmpty()) {
                    // The body range includes the ';'. With the last frame gone the statement is
                    // complete, and position tells the caller where it ended.
                    const int failure = appendBody(closed, i + 1);
                    if (failure != 0)
                        return failure;
                    position = i;
                    out = statement;
                    return 0;
                }
            }
        } else if (c == '}') {
            if (stack.isEmpty())
                return fail(ErrExpressionSyntax);
            StatementFrame closed = stack.takeLast();
            if (closed.depth != 0)
                return fail(ErrUnmatchedParenthesis);
            if (closed.conditionOpen())
                return fail(ErrExpressionIsInvalid);
            // A '}' that ends an unbraced body of this very statement has no '{' to close here.
            if (closed.isKeyword() && stack.isEmpty())
                return fail(ErrExpressionSyntax);
            const bool closedKeyword = closed.isKeyword();
            bool first = true;
            // The '}' also ends the body of the keyword the brace belongs to. In if(a){b;} it
            // first takes off the brace, then the if, and with the stack empty the body "{b;}" is
            // attached. An else directly behind stops this, so that its if is still there to be
            // continued.
            for (;;) {
                if (isElseCode(i + 1)) {
                    if (!stack.isEmpty() && (stack.last().kind == StatementFrame::Else || stack.last().kind == StatementFrame::While))
                        return fail(ErrExpressionSyntax);
                    break;
                }
                if (stack.isEmpty()) {
                    const int failure = appendBody(closed, i + 1);
                    if (failure != 0)
                        return failure;
                    position = i;
                    out = statement;
                    return 0;
                }
                const StatementFrame &top = stack.last();
                if (!top.isKeyword() && !(first && closedKeyword))
                    break;
                closed = stack.takeLast();
                if (closed.depth != 0)
                    return fail(ErrUnmatchedParenthesis);
                first = false;
            }
        }
    }
    if (quotes.inString)
        return fail(ErrUnmatchedQuote);
    if (quotes.escaped)
        return fail(ErrInvalidEscape);
    // The range ended without a final ';', as in if(a)b. The remaining keyword frames are closed
    // as a ';' would close them, while a brace still open is an error. A condition still open has
    // a depth above 0 and is caught by the parenthesis test.
    while (!stack.isEmpty()) {
        const StatementFrame closed = stack.takeLast();
        if (closed.depth != 0)
            return fail(ErrUnmatchedParenthesis);
        if (!closed.isKeyword())
            return fail(ErrMissingCloseBrace);
        if (stack.isEmpty()) {
            const int failure = appendBody(closed, end);
            if (failure != 0)
                return failure;
        }
    }
    position = end - 1;
    out = statement;
    return 0;
}

// Parses from the return code to the next ';' outside a string, or to the end of the range.
// position is left on the last character used, as parseStatements expects.
int ExpressionParser::parseReturn(ExpressionNode *&out, const QString &text, int &position, int end)
{
    out = nullptr;
    const int p = position;
    ExpressionNode *statement = makeNode(ExpressionNode::Operator, text.mid(p, end - p));
    statement->setEvaluation(opReturn);
    bool inString = false;
    bool escaped = false;
    int valueEnd = end;
    int i = p + 1;
    for (; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (inString) {
            if (c == '"' && !escaped)
                inString = false;
            escaped = c == '~' ? !escaped : false;
            continue;
        }
        if (c == '"') {
            if (!escaped)
                inString = true;
            escaped = false;
            continue;
        }
        if (c == '~') {
            escaped = !escaped;
            continue;
        }
        // A value cannot contain a statement, so a keyword before the ';' means that the ';' is
        // missing or the keyword misplaced.
        if (isKeywordCode(c) && !escaped) {
            reportError(ErrExpressionSyntax, text.mid(p, i - p + 1));
            return ErrExpressionSyntax;
        }
        escaped = false;
        if (c == ';') {
            valueEnd = i;
            break;
        }
    }
    if (i >= end) {
        if (inString || escaped) {
            const int code = inString ? ErrUnmatchedQuote : ErrInvalidEscape;
            reportError(code, text.mid(p, end - p));
            return code;
        }
        // No ';' was found, so the value runs to the end and position goes to the last character
        // inside the range.
        i = end - 1;
    }
    ExpressionNode *value = nullptr;
    const int code = parseExpression(value, text, p + 1, valueEnd);
    if (code != 0) {
        reportError(code, text.mid(p, i - p + 1));
        return code;
    }
    statement->addChild(value);
    position = i;
    out = statement;
    return 0;
}

// Declares a variable in the expression being parsed and, if a value is given, yields the
// assignment of that value. Without one, out stays null and the declaration leaves no node. Blocks
// have no scope of their own here: a name can be declared once per expression.
int ExpressionParser::parseVar(ExpressionNode *&out, const QString &text, int &position, int end)
{
    out = nullptr;
    const int p = position;
    QuoteScan quotes;
    int equals = -1;
    int i = p + 1;
    for (; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (!quotes.take(c))
            continue;
        if (c == '=')
            equals = i;
        else if (c == ';')
            break;
    }
    if (i >= end && (quotes.inString || quotes.escaped)) {
        const int code = quotes.inString ? ErrUnmatchedQuote : ErrInvalidEscape;
        reportError(code, text.mid(p, end - p));
        return code;
    }
    // The end of the range ends the last declaration as a ';' would.
    const int semicolon = i;
    const QString shown = text.mid(p, qMin(semicolon, end - 1) - p + 1);
    // With var x=3; the keyword code is at index 0 and the '=' at 2, so the name is the one
    // character from index 1.
    const QString name = text.mid(p + 1, (equals >= 0 ? equals : semicolon) - p - 1).trimmed();
    if (!isValidVarName(name)) {
        reportError(ErrInvalidVarName, shown);
        return ErrInvalidVarName;
    }
    if (_expression->findVariable(name)) {
        reportError(ErrVarAlreadyDeclared, shown);
        return ErrVarAlreadyDeclared;
    }
    // Has to come before parseAssignment, which finds its target through findVariable. Otherwise x
    // would be taken for a dotted element name and refused.
    _expression->addVariable(name);
    if (equals >= 0) {
        const int code = parseAssignment(out, text, p + 1, semicolon, equals);
        if (code != 0) {
            reportError(code, shown);
            return code;
        }
    }
    position = qMin(semicolon, end - 1);
    return 0;
}

// Bounds the depth and sorts out empty ranges before the real work. An empty range succeeds with a
// null out, so callers that need an operand must test the node and not just the code.
int ExpressionParser::parseExpression(ExpressionNode *&out, const QString &text, int start, int end)
{
    out = nullptr;
    if (start == end)
        return 0;
    if (end < start) {
        reportError(ErrExpressionSyntax, QString());
        return ErrExpressionSyntax;
    }
    DepthGuard guard(_depth);
    if (guard.tooDeep()) {
        reportError(ErrExpressionIsInvalid, text.mid(start, end - start));
        return ErrExpressionIsInvalid;
    }
    return parseExpressionRange(out, text, start, end);
}

// Scans the range once, noting where operators stand outside strings, braces and parentheses, and
// then acts on the loosest one found. Tighter operators are found again when the parts are parsed:
// 2+3*4 is cut at '+', and 3*4 is cut in the next call.
int ExpressionParser::parseExpressionRange(ExpressionNode *&out, const QString &text, int start, int end)
{
    const QString range = text.mid(start, end - start);
    auto fail = [&](int code) {
        reportError(code, range);
        return code;
    };
    // The positions below are -1 until found. Sum and product keep their last occurrence, the
    // other binary operators their first, and this decides how chains are grouped.
    QuoteScan quotes;
    int braces = 0;
    int parens = 0;
    int braceOpen = -1, braceClose = -1, parenOpen = -1, parenClose = -1, dot = -1;
    int orAt = -1, andAt = -1, equalAt = -1, notEqualAt = -1, lessEqualAt = -1, greaterEqualAt = -1;
    int lessAt = -1, greaterAt = -1, notAt = -1;
    int productAt = -1, sumAt = -1, assignAt = -1, compoundAt = -1, unaryAt = -1, lastUnary = -1;
    for (int i = start; i < end; ++i) {
        const ushort c = text.at(i).unicode();
        if (!quotes.take(c))
            continue;
        if (c == '{') {
            if (braces++ == 0 && braceOpen < 0)
                braceOpen = i;
            continue;
        }
        if (c == '}') {
            if (--braces < 0)
                return fail(ErrUnmatchedBracket);
            if (braces == 0 && braceClose < 0)
                braceClose = i;
            continue;
        }
        // Inside a group nothing but its end matters; its content is scanned when the group itself
        // is parsed.
        if (braces > 0)
            continue;
        if (c == '(') {
            if (parens++ == 0 && parenOpen < 0)
                parenOpen = i;
            continue;
        }
        if (c == ')') {
            if (--parens < 0)
                return fail(ErrUnmatchedParenthesis);
            if (parens == 0 && parenClose < 0)
                parenClose = i;
            continue;
        }
        if (parens > 0)
            continue;
        const ushort next = i + 1 < end ? text.at(i + 1).unicode() : 0;
        // Notes the first occurrence of a two-character operator and steps over its second
        // character. Otherwise the second '=' of "==" would be read as an assignment.
        auto pair = [&](int &slot) {
            if (slot < 0)
                slot = i;
            ++i;
        };
        switch (c) {
        case '.':
            if (dot < 0)
                dot = i;
            break;
        case '|':
            if (next == '|')
                pair(orAt);
            break;
        case '&':
            if (next == '&')
                pair(andAt);
            break;
        case '=':
            if (next == '=') {
                pair(equalAt);
            } else if (sumAt >= 0 && sumAt == i - 1) {
                if (compoundAt < 0)
                    compoundAt = sumAt;
                sumAt = -1;
            } else if (productAt >= 0 && productAt == i - 1) {
                if (compoundAt < 0)
                    compoundAt = productAt;
            } else if (assignAt < 0) {
                assignAt = i;
            }
            break;
        case '!':
            if (next == '=')
                pair(notEqualAt);
            else if (notAt < 0)
                notAt = i;
            break;
        case '<':
            if (next == '=')
                pair(lessEqualAt);
            else if (lessAt < 0)
                lessAt = i;
            break;
        case '>':
            if (next == '=')
                pair(greaterEqualAt);
            else if (greaterAt < 0)
                greaterAt = i;
            break;
        case '*':
        case '/':
            // Overwriting keeps the last position, so 8/4/2 is cut into 8/4 and 2, giving 1 and
            // not 4.
            productAt = i;
            break;
        case '+':
        case '-': {
            // A sign belongs to the operand behind it when it starts the range or directly follows
            // '=', a sum or product operator or another sign. 2--3 therefore has its sum at index
            // 1 and a sign at 2. In a<-1 the '-' is noted as a sum, but the comparison is split
            // first, and "-1" is then scanned with the sign at its start.
            const bool unary = i == start || (assignAt >= 0 && i == assignAt + 1)
                || (sumAt >= 0 && i == sumAt + 1) || (productAt >= 0 && i == productAt + 1)
                || (lastUnary >= 0 && i == lastUnary + 1);
            if (unary) {
                if (unaryAt < 0)
                    unaryAt = i;
                lastUnary = i;
            } else {
                // The last sum wins, so 8-3-2 is (8-3)-2, which is 3. Splitting at the first would
                // give 8-(3-2), which is 7.
                sumAt = i;
            }
            break;
        }
        default:
            break;
        }
    }
    // These tests must pass before the positions are used, as an unclosed group or string would
    // have hidden operators from the scan.
    if (braces != 0)
        return fail(ErrUnmatchedBracket);
    if (quotes.inString)
        return fail(ErrUnmatchedQuote);
    if (parens != 0)
        return fail(ErrUnmatchedParenthesis);
    if (quotes.escaped)
        return fail(ErrInvalidEscape);
    // A closing ';' is no part of the expression. From here on end may be smaller than the range
    // the scan covered.
    if (at(text, end - 1) == ';')
        --end;
    if (end <= start)
        return 0;

    if (braceOpen >= 0) {
        if (braceClose < 0 || braceClose >= end)
            return fail(ErrExpressionSyntax);
        return parseBlock(out, text, braceOpen, braceClose + 1);
    }
    // Assignments bind loosest, so they are handled before the binary operators and take
    // everything to their right as the value.
    if (assignAt >= 0 && assignAt < end)
        return parseAssignment(out, text, start, end, assignAt);
    if (compoundAt >= 0 && compoundAt < end)
        return parseCompoundAssignment(out, text, start, end, compoundAt);
    struct Split {
        int position;
        int length;
        NodeEvaluation evaluation;
    };
    // Ordered from the loosest operator to the tightest; this order is the precedence. For a||b&&c
    // the || entry comes first, so && ends up in its right operand. Moving an entry changes how
    // existing scripts are read.
    const Split splits[] = {
        {orAt, 2, opOr},
        {andAt, 2, opAnd},
        {equalAt, 2, opEqual},
        {notEqualAt, 2, opNotEqual},
        {lessAt, 1, opLess},
        {greaterAt, 1, opGreater},
        {lessEqualAt, 2, opLessEqual},
        {greaterEqualAt, 2, opGreaterEqual},
        {sumAt, 1, at(text, sumAt) == '+' ? opAdd : opSubtract},
        {productAt, 1, at(text, productAt) == '*' ? opMultiply : opDivide},
    };
    for (const Split &split : splits) {
        if (split.position >= 0)
            return parseBinary(out, text, start, end, split.position, split.length, split.evaluation);
    }
    // Reached only when no binary operator is left, so a sign binds tighter than those: -a*b is
    // cut at '*' and its left side "-a" arrives here.
    if (unaryAt >= 0)
        return parseUnary(out, text, start, end, unaryAt);
    // Like a sign, '!' binds tighter than the binary operators: !a==b is split at "==" first and
    // compares !a with b.
    if (notAt >= 0) {
        if (notAt != start)
            return fail(ErrExpressionIsInvalid);
        ExpressionNode *node = makeNode(ExpressionNode::Operator, range);
        node->setEvaluation(opNot);
        ExpressionNode *operand = nullptr;
        const int code = parseExpression(operand, text, start + 1, end);
        if (code != 0)
            return fail(code);
        node->addChild(operand);
        out = node;
        return 0;
    }
    // Parentheses get no node of their own; out is the node of their content. Empty ones are
    // refused, as there is no value in them.
    if (parenOpen == start) {
        if (parenClose >= end || parenClose == start + 1)
            return fail(ErrExpressionSyntax);
        const int code = parseExpression(out, text, start + 1, parenClose);
        return code != 0 ? fail(code) : 0;
    }
    // Tested before the call, since a member call such as x.y.f(1) has both a dot and a
    // parenthesis. Dots inside parentheses were not noted, so f(1.5) goes on to the call below. A
    // number like 1.5 does come this way, and parseMemberAccess reads it as a literal.
    if (dot >= 0) {
        const int code = parseMemberAccess(out, text.mid(start, end - start));
        return code != 0 ? fail(code) : 0;
    }
    if (parenOpen > start) {
        if (parenClose >= end)
            return fail(ErrExpressionSyntax);
        const int code = parseFunctionCall(nullptr, out, text, start, end, parenOpen, parenClose);
        return code != 0 ? fail(code) : 0;
    }
    const int code = parseOperand(out, text, start, end);
    return code != 0 ? fail(code) : 0;
}

// Builds an Assignment node with the target as first child and the value as second. position is
// that of the '=' and must have text on both sides.
int ExpressionParser::parseAssignment(ExpressionNode *&out, const QString &text, int start, int end, int position)
{
    out = nullptr;
    const QString range = text.mid(start, end - start);
    if (!(start < position && position < end)) {
        reportError(ErrExpressionSyntax, range);
        return ErrExpressionSyntax;
    }
    ExpressionNode *node = makeNode(ExpressionNode::Assignment, range);
    ExpressionNode *target = nullptr;
    int code = parseAssignmentTarget(target, text.mid(start, position - start));
    if (code != 0)
        return code;
    ExpressionNode *value = nullptr;
    code = parseExpression(value, text, position + 1, end);
    if (code != 0)
        return code;
    // An assignment of nothing would have no value to read.
    if (!value) {
        reportError(ErrEmptyExpression, range);
        return ErrEmptyExpression;
    }
    node->addChild(target);
    node->addChild(value);
    out = node;
    return 0;
}

// Writes x+=2 as the assignment of x+2 to x. position is that of the arithmetic operator, so the
// value starts two characters further on.
int ExpressionParser::parseCompoundAssignment(ExpressionNode *&out, const QString &text, int start, int end,
                                              int position)
{
    out = nullptr;
    const QString range = text.mid(start, end - start);
    if (!(start < position && position + 1 < end)) {
        reportError(ErrExpressionSyntax, range);
        return ErrExpressionSyntax;
    }
    ExpressionNode *node = makeNode(ExpressionNode::Assignment, range);
    ExpressionNode *target = nullptr;
    int code = parseAssignmentTarget(target, text.mid(start, position - start));
    if (code != 0)
        return code;
    ExpressionNode *value = nullptr;
    code = parseExpression(value, text, position + 2, end);
    if (code != 0)
        return code;
    if (!value) {
        reportError(ErrEmptyExpression, range);
        return ErrEmptyExpression;
    }
    ExpressionNode *operation = makeNode(ExpressionNode::Operator, range);
    switch (at(text, position)) {
    case '+': operation->setEvaluation(opAdd); break;
    case '-': operation->setEvaluation(opSubtract); break;
    case '*': operation->setEvaluation(opMultiply); break;
    default: operation->setEvaluation(opDivide); break;
    }
    // The same target node becomes a child of both the operation and the assignment, so it is read
    // and then written. Code that walks or changes the tree will meet it twice.
    operation->addChild(target);
    operation->addChild(value);
    node->addChild(target);
    node->addChild(operation);
    out = node;
    return 0;
}

// Finds what may stand left of an '=': a declared variable, a property of the owner by its bare
// name, or a dotted access ending in a property, custom or indexed member. Literals and calls fail
// with ErrInvalidAssignment.
int ExpressionParser::parseAssignmentTarget(ExpressionNode *&out, const QString &target)
{
    out = nullptr;
    if (ExpressionNode *variable = _expression->findVariable(target)) {
        out = variable;
        return 0;
    }
    QString t = target;
    // A bare property name is completed with the owner's qualified name, so that parseMemberAccess
    // can resolve it like any other dotted name.
    if (_owner && (_owner->hasProperty(t) || _owner->hasCustomProperty(t)))
        t = QStringLiteral("%1.%2").arg(_owner->qualifiedName(), t);
    auto fail = [&](int code) {
        reportError(code, t);
        return code;
    };
    ExpressionNode *node = nullptr;
    int code = parseMemberAccess(node, t);
    if (code != 0)
        return fail(code);
    // An element named without a member stands for its indexed property, if it has one. The
    // keyword of that property is appended and the longer name is parsed again.
    if (node->kind() == ExpressionNode::ElementConstant) {
        PropertyBag *element = node->value().toElement();
        const int id = element ? element->indexedPropertyId() : -1;
        if (id == -1)
            return fail(ErrInvalidAssignment);
        t = QStringLiteral("%1.%2").arg(t, propertyKeyword(id));
        code = parseMemberAccess(node, t);
        if (code != 0)
            return fail(code);
    }
    if (node->kind() != ExpressionNode::MemberAccess)
        return fail(ErrInvalidAssignment);
    if (node->childCount() != 2)
        return fail(ErrWrongArgumentCount);
    ExpressionNode *member = node->child(1);
    const int kind = member->kind();
    if (kind != ExpressionNode::PropertyMember && kind != ExpressionNode::CustomMember
        && kind != ExpressionNode::IndexedMember)
        return fail(ErrInvalidAssignment);
    ExpressionNode *elementNode = node->child(0);
    // These checks need the element, which is known now only when it is named directly. Behind a
    // further access it is found during evaluation, so unknown or read-only members are not
    // refused here.
    if (elementNode->kind() == ExpressionNode::ElementConstant) {
        PropertyBag *element = elementNode->value().toElement();
        if (!element)
            return fail(ErrUnknownProperty);
        if (kind == ExpressionNode::CustomMember) {
            const QString name = member->value().toString();
            if (name.isEmpty() || !element->hasCustomProperty(name))
                return fail(ErrUnknownProperty);
        } else {
            const int id = member->value().propertyId();
            const ZTSchemaEntry *entry = id == -1 ? nullptr : element->propertyEntry(id);
            if (!entry)
                return fail(ErrUnknownProperty);
            if ((entry->flags & 0xff) & kEntryReadOnly)
                return fail(ErrReadOnlyAssignment);
        }
    }
    out = node;
    return 0;
}

// length is that of the operator, 1 or 2, and is skipped to reach the right operand. position must
// lie behind start, so an expression that begins with a binary operator, such as *3, is a syntax
// error.
int ExpressionParser::parseBinary(ExpressionNode *&out, const QString &text, int start, int end, int position,
                                  int length, NodeEvaluation evaluation)
{
    out = nullptr;
    const QString range = text.mid(start, end - start);
    ExpressionNode *node = makeNode(ExpressionNode::Operator, range);
    node->setEvaluation(evaluation);
    if (!(start < position && position < end)) {
        reportError(ErrExpressionSyntax, range);
        return ErrExpressionSyntax;
    }
    ExpressionNode *left = nullptr;
    int code = parseExpression(left, text, start, position);
    if (code != 0)
        return code;
    ExpressionNode *right = nullptr;
    code = parseExpression(right, text, position + length, end);
    if (code != 0)
        return code;
    // An empty side parses without failure and gives a null node, so a comparison such as a== is
    // caught by this test and not by the code above.
    if (evaluation == opEqual && (!left || !right)) {
        reportError(ErrEmptyExpression, range);
        return ErrEmptyExpression;
    }
    node->addChild(left);
    node->addChild(right);
    out = node;
    return 0;
}

// A leading '+' leaves no trace in the tree, as +5 is parsed as 5. A '-' becomes opNegate over its
// operand. Runs of signs are taken off one per call.
int ExpressionParser::parseUnary(ExpressionNode *&out, const QString &text, int start, int end, int position)
{
    out = nullptr;
    if (position != start) {
        reportError(ErrExpressionIsInvalid, text.mid(start, end - start));
        return ErrExpressionIsInvalid;
    }
    if (at(text, position) == '+')
        return parseExpression(out, text, start + 1, end);
    ExpressionNode *node = makeNode(ExpressionNode::Operator, text.mid(start, end - start));
    node->setEvaluation(opNegate);
    ExpressionNode *operand = nullptr;
    const int code = parseExpression(operand, text, start + 1, end);
    if (code != 0)
        return code;
    node->addChild(operand);
    out = node;
    return 0;
}

// Parses name(arguments), with open and close the indexes of the outer parentheses. element is
// null when no element is known at parse time: for a free call or for one behind another access.
// Only then are the builtins considered, and only a given element is asked whether it has the
// function.
int ExpressionParser::parseFunctionCall(PropertyBag *element, ExpressionNode *&out, const QString &text, int start,
                                        int end, int open, int close)
{
    out = nullptr;
    if (open >= close || close >= end) {
        reportError(ErrExpressionSyntax, text.mid(start, end - start));
        return ErrExpressionSyntax;
    }
    const QString nodeText = text.mid(start, close + 1 - start);
    const QString name = text.mid(start, open - start);
    ExpressionNode *node = nullptr;
    if (!element) {
        const BuiltinFunction test = testBuiltins().value(name, nullptr);
        const ZTBuiltinFunction *builtin = test ? nullptr : ZTSchemaRegistry::findBuiltinFunction(name);
        if (test || builtin) {
            node = makeNode(ExpressionNode::BuiltinCall, nodeText);
            // A test function has no schema id, so its node carries -1; the implementation to run
            // is set separately.
            node->setValue(ScriptValue(qint64(builtin ? builtin->id : -1)));
            node->setBuiltin(test ? test : builtin->implementation);
        }
    }
    if (!node) {
        // Reported by the caller, with the text of the whole access.
        const int id = ZTSchemaRegistry::functionIdForName(name);
        if (id == -1 || (element && !element->hasFunction(name)))
            return ErrItemNotFound;
        node = makeNode(ExpressionNode::MemberCall, nodeText);
        node->setValue(ScriptValue(ZTFUNCTION(id)));
    }
    bool inString = false;
    bool escaped = false;
    int depth = 0;
    int pieceStart = open + 1;
    for (int i = open + 1; i <= close; ++i) {
        const ushort c = text.at(i).unicode();
        if (inString) {
            if (c == '"' && !escaped)
                inString = false;
            escaped = c == '~' ? !escaped : false;
            continue;
        }
        if (c == '"' && !escaped) {
            inString = true;
            continue;
        }
        escaped = c == '~' ? !escaped : false;
        if (c == '(') {
            ++depth;
        } else if (c == ')' && i < close) {
            // Only inner parentheses are counted. The one at close must go to the branch below,
            // since it ends the last argument.
            --depth;
        } else if ((c == ',' && depth == 0) || i == close) {
            // Commas inside nested parentheses do not separate. In max(1,min(2,3)) the cuts fall
            // at the first comma and at the final ')', giving 1 and min(2,3).
            ExpressionNode *argument = nullptr;
            const int code = parseExpression(argument, text, pieceStart, i);
            if (code != 0)
                return code;
            node->addChild(argument);
            pieceStart = i + 1;
        }
    }
    out = node;
    return 0;
}

// Resolves a text with dots: a number, a number with a unit, or an element name with or without
// members. The literals must be tried first, because splitting 1.5 at its dot would leave two
// meaningless names.
int ExpressionParser::parseMemberAccess(ExpressionNode *&out, const QString &text)
{
    out = nullptr;
    double real = 0;
    if (toFiniteReal(text, real)) {
        out = makeNode(ExpressionNode::Constant, text);
        out->setValue(real);
        return 0;
    }
    Measure measure;
    if (measure.parse(text, UNIT_NONE) && std::isfinite(measure.number())) {
        out = makeNode(ExpressionNode::Constant, text);
        out->setValue(measure);
        return 0;
    }
    QStringList parts;
    const int code = splitDottedName(text, parts);
    if (code != 0)
        return code;
    if (parts.isEmpty()) {
        reportError(ErrExpressionIsInvalid, text);
        return ErrExpressionIsInvalid;
    }
    // An unknown type is left to the caller to report with its own text.
    const int type = ZTSchemaRegistry::typeIdForName(parts.first());
    Script *script = Script::current();
    if (type < 0 || !script)
        return ErrUnknownElementOrProperty;
    // Number of leading parts that name the element. A type with a single instance is named by its
    // type alone; the others need type and name, so in a.b.c the element is a.b and the member c.
    int used = 1;
    PropertyBag *element = nullptr;
    if (ZTSchemaRegistry::isSingleInstanceType(type)) {
        element = script->findTrial(parts.first());
    } else {
        if (parts.size() < 2) {
            reportError(ErrInvalidIdentifier, text);
            return ErrInvalidIdentifier;
        }
        used = 2;
        element = script->findTrial(parts.at(0) + QLatin1Char('.') + parts.at(1));
    }
    if (!element) {
        reportError(ErrInvalidIdentifier, text);
        return ErrInvalidIdentifier;
    }
    ExpressionNode *node = makeNode(ExpressionNode::ElementConstant, parts.mid(0, used).join(QLatin1Char('.')));
    node->setValue(element);
    if (used >= parts.size()) {
        out = node;
        return 0;
    }
    // Hands over at the first part behind the element name; out then becomes the outermost access
    // of the chain.
    return parseMember(node, parts, used, out);
}

// Handles the part at i, wraps it with element into a MemberAccess and calls itself with that
// access as the new element. The tree thus grows to the left: x.a.b is the access of b on the
// access of a on x.
int ExpressionParser::parseMember(ExpressionNode *element, const QStringList &parts, int i, ExpressionNode *&out)
{
    out = nullptr;
    DepthGuard guard(_depth);
    if (guard.tooDeep()) {
        reportError(ErrExpressionIsInvalid, parts.join(QLatin1Char('.')));
        return ErrExpressionIsInvalid;
    }
    if (i >= parts.size() || parts.at(i).isEmpty()) {
        reportError(ErrNullPointer, parts.join(QLatin1Char('.')));
        return ErrNullPointer;
    }
    const QString &part = parts.at(i);
    int index = 0;
    bool hasIndex = false;
    // Tells the two ways to write an index apart: true when the part itself is the number, false
    // when the number follows a property name as a part of its own.
    bool indexIsPart = false;
    int last = i;
    if (isIntegerText(part, index)) {
        hasIndex = indexIsPart = true;
    } else if (i + 1 < parts.size() && isIntegerText(parts.at(i + 1), index)) {
        hasIndex = true;
        last = i + 1;
    }
    const QString accessText = parts.mid(0, last + 1).join(QLatin1Char('.'));
    auto fail = [&](int code) {
        reportError(code, accessText);
        return code;
    };
    ExpressionNode *access = makeNode(ExpressionNode::MemberAccess, accessText);
    access->setEvaluation(opMember);
    access->addChild(element);
    // Set only when the element is named directly. After the first access it is null, so later
    // members cannot be checked against an actual element.
    PropertyBag *known = element->kind() == ExpressionNode::ElementConstant ? element->value().toElement() : nullptr;

    QuoteScan quotes;
    int depth = 0;
    int open = -1;
    int close = -1;
    // Looks for the first parenthesis pair, which makes the part a call. splitDottedName keeps a
    // call in one part, with the dots in its arguments, so only separators outside the parentheses
    // are wrong here.
    for (int j = 0; j < part.size(); ++j) {
        const ushort c = part.at(j).unicode();
        if (!quotes.take(c))
            continue;
        if (c == '(') {
            if (depth++ == 0 && open < 0)
                open = j;
        } else if (c == ')') {
            if (--depth < 0)
                return fail(ErrUnmatchedParenthesis);
            if (depth == 0 && close < 0)
                close = j;
        } else if (depth == 0 && (c == '.' || c == ';' || c == '{' || c == '}')) {
            return fail(ErrExpressionIsInvalid);
        }
    }
    if (depth != 0)
        return fail(ErrUnmatchedParenthesis);
    if (quotes.inString)
        return fail(ErrUnmatchedQuote);
    if (quotes.escaped)
        return fail(ErrInvalidIdentifier);

    ExpressionNode *member = nullptr;
    if (open < 0) {
        int id = ZTSchemaRegistry::propertyIdForName(part);
        if (known) {
            // A part that is no property name falls back to the element's indexed property; this
            // is how a bare number after an element finds the property it indexes.
            if (id == -1)
                id = known->indexedPropertyId();
            if (id != -1 && known->hasPropertyId(id)) {
                if (hasIndex) {
                    member = makeNode(ExpressionNode::IndexedMember, parts.mid(i, last - i + 1).join(QLatin1Char('.')));
                    ExpressionNode *indexNode = makeNode(ExpressionNode::Constant, QString::number(index));
                    indexNode->setValue(qint64(index));
                    member->addChild(indexNode);
                } else {
                    member = makeNode(ExpressionNode::PropertyMember, part);
                }
                member->setValue(ScriptValue(ZTPROPERTY(id)));
            } else if (ZTSchemaRegistry::hasUserDefinedMembers(known->type())) {
                member = makeNode(ExpressionNode::CustomMember, part);
                member->setValue(part);
            } else {
                return fail(ErrUnknownProperty);
            }
        } else {
            // With the element unknown the name is kept as it is, to be resolved during
            // evaluation.
            member = makeNode(ExpressionNode::CustomMember, part);
            member->setValue(part);
        }
    } else {
        const int code = parseFunctionCall(known, member, part, 0, part.size(), open, close);
        if (code != 0)
            return fail(code);
    }
    access->addChild(member);
    // An index in a part of its own was used together with the property, so both are passed: for
    // t.n.p.3 at i = 2 the next part is 4, the end. When the member did not become an indexed one,
    // the number was not used and is handled as the next part.
    const int next = member->kind() == ExpressionNode::IndexedMember && !indexIsPart ? i + 2 : i + 1;
    if (next >= parts.size()) {
        out = access;
        return 0;
    }
    return parseMember(access, parts, next, out);
}

// Splits at dots outside strings and parentheses, so a.f(1.5).b gives a, f(1.5) and b. On success
// there is at least one part and none is empty; a..b and a. fail. After a failure parts may hold
// what was found so far.
int ExpressionParser::splitDottedName(const QString &text, QStringList &parts)
{
    parts.clear();
    auto fail = [&](int code) {
        reportError(code, text);
        return code;
    };
    QuoteScan quotes;
    int depth = 0;
    int partStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (!quotes.take(c))
            continue;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0)
                return fail(ErrUnmatchedParenthesis);
        } else if (c == '.' && depth == 0) {
            const QString part = text.mid(partStart, i - partStart).trimmed();
            if (part.isEmpty())
                return fail(ErrExpressionIsInvalid);
            parts << part;
            partStart = i + 1;
        }
    }
    if (quotes.inString)
        return fail(ErrUnmatchedQuote);
    if (depth != 0)
        return fail(ErrUnmatchedParenthesis);
    if (quotes.escaped)
        return fail(ErrInvalidIdentifier);
    // The last part has no dot behind it and is added after the loop.
    const QString part = text.mid(partStart).trimmed();
    if (part.isEmpty())
        return fail(ErrExpressionIsInvalid);
    parts << part;
    return 0;
}

// Resolves a text without operators by trying one meaning after another; the first that fits wins,
// so the order decides when names clash. Literals come first, then constants, variables,
// selectors, elements, stimulus counters and the owner's properties. ErrUnknownElementOrProperty
// is returned without a report, which is left to the caller.
int ExpressionParser::parseOperand(ExpressionNode *&out, const QString &text, int start, int end)
{
    out = nullptr;
    if (end < start)
        return ErrExpressionIsInvalid;
    const QString t = text.mid(start, end - start);
    auto constant = [&](const ScriptValue &value) {
        out = makeNode(ExpressionNode::Constant, t);
        out->setValue(value);
        return 0;
    };
    Measure measure;
    // A unit is required here. A plain number would otherwise be taken as a measure and never
    // become an integer or a real.
    if (measure.parse(t, UNIT_NONE) && measure.unit() != UNIT_NONE && std::isfinite(measure.number()))
        return constant(measure);
    if (t.startsWith(QLatin1Char('"'))) {
        bool escaped = false;
        int close = -1;
        for (int i = 1; i < t.size(); ++i) {
            const ushort c = t.at(i).unicode();
            if (c == '"' && !escaped) {
                close = i;
                break;
            }
            escaped = c == '~' ? !escaped : false;
        }
        // The closing quote must be the last character. Otherwise the text is more than one
        // literal and is not read as a string.
        if (close == t.size() - 1) {
            QString s = t;
            unquoteString(s);
            return constant(s);
        }
    }
    bool ok = false;
    // Integers are tried before reals, so 5 stays an integer. A number beyond 64 bits, such as
    // 9223372036854775808, fails here and is read as a real below.
    qint64 integer = t.toLongLong(&ok, 10);
    // A '#' followed by decimal digits only is an integer too. Anything else behind '#' fails here
    // and gets its chance as a colour in lookupConstant.
    if (!ok && t.startsWith(QLatin1Char('#')))
        integer = t.midRef(1).toLongLong(&ok, 10);
    if (ok)
        return constant(integer);
    double real = 0;
    if (toFiniteReal(t, real))
        return constant(real);
    ScriptValue value;
    if (lookupConstant(t, value))
        return constant(value);
    // The variable's own node is used, not a new one, so all uses of a name in the expression
    // share it.
    if (ExpressionNode *variable = _expression->findVariable(t)) {
        out = variable;
        return 0;
    }
    Script *script = Script::current();
    if (!script)
        return ErrUnknownElementOrProperty;
    if (Selector *selector = dynamic_cast<Selector *>(script->findListOrCounter(t, false))) {
        out = makeNode(ExpressionNode::SelectorReference, t);
        out->setValue(selector);
        return 0;
    }
    if (PropertyBag *element = script->findTrial(t)) {
        out = makeNode(ExpressionNode::ElementConstant, t);
        out->setValue(element);
        return 0;
    }
    if (auto *stimulus = dynamic_cast<Stimulus *>(script->findStimulus(t))) {
        // A stimulus without an item counter is no operand by itself; the search then goes on with
        // the owner's properties.
        if (Selector *counter = stimulus->itemCounter()) {
            out = makeNode(ExpressionNode::SelectorReference, t);
            out->setValue(counter);
            return 0;
        }
    }
    // Last resort: a bare name is read as a property of the owner by completing it with the
    // owner's qualified name, as parseAssignmentTarget does for the left side.
    if (_owner && (_owner->hasProperty(t) || _owner->hasCustomProperty(t)))
        return parseMemberAccess(out, QStringLiteral("%1.%2").arg(_owner->qualifiedName(), t));
    return ErrUnknownElementOrProperty;
}

} // namespace zentrel
