// The one expression parser of the process: turns expression text (a bracketed value, an inline
// "<%" ... "%>" part, an expression setting) into a tree of ExpressionNodes held by a
// ScriptExpression. It normalises the text (blanks dropped and letters lowered outside strings,
// statement keywords replaced by one-character codes), reads the statement level (';', braces,
// if / else if / else, while, return, var) and splits each expression at its operator of lowest
// precedence down to its operands. It builds trees only; it never evaluates. Only the first error
// of a parse is reported.
#pragma once

#include "values/BuiltinFunctions.h"
#include "values/ExpressionNode.h"
#include "values/ScriptValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace zentrel {

class PropertyBag;
class ScriptExpression;

// The text with keyword codes written out (" if", " else if", " else ", " return ", " while",
// " var "), as messages show it.
QString displayText(const QString &text);

class ExpressionParser
{
public:
    enum KeywordCode : ushort {
        KeyIf = 17,
        KeyElseIf = 18,
        KeyElse = 19,
        KeyReturn = 20,
        KeyWhile = 21,
        KeyVar = 22,
    };

    static ExpressionParser *instance();
    static void destroyInstance();
    virtual ~ExpressionParser();

    // 0 on success. A nested parse (one started while another runs) is refused with 89.
    int parse(ScriptExpression *expression, const QString &text, PropertyBag *owner);
    void reportError(int code, const QString &text);
    int normalize(QString &text) const;
    bool matchKeyword(const QString &text, int &position, ushort &code) const;
    bool isValidVarName(const QString &name) const;
    bool lookupConstant(const QString &name, ScriptValue &out) const;

    bool isQuiet() const { return _quiet; }
    void setQuiet(bool on) { _quiet = on; }

    // Test hook: a built-in answered by name before the table is asked; null removes it.
    static void setTestBuiltin(const QString &name, BuiltinFunction function);

private:
    ExpressionParser();

    int parseStatements(ExpressionNode *&out, const QString &text, int start, int end);
    int parseBlock(ExpressionNode *&out, const QString &text, int start, int end);
    int parseConditional(ExpressionNode *&out, ushort code, const QString &text, int &position, int end);
    int parseReturn(ExpressionNode *&out, const QString &text, int &position, int end);
    int parseVar(ExpressionNode *&out, const QString &text, int &position, int end);

    int parseExpression(ExpressionNode *&out, const QString &text, int start, int end);
    int parseExpressionRange(ExpressionNode *&out, const QString &text, int start, int end);
    int parseAssignment(ExpressionNode *&out, const QString &text, int start, int end, int position);
    int parseCompoundAssignment(ExpressionNode *&out, const QString &text, int start, int end, int position);
    int parseAssignmentTarget(ExpressionNode *&out, const QString &target);
    int parseBinary(ExpressionNode *&out, const QString &text, int start, int end, int position, int length,
                    NodeEvaluation evaluation);
    int parseUnary(ExpressionNode *&out, const QString &text, int start, int end, int position);
    int parseFunctionCall(PropertyBag *element, ExpressionNode *&out, const QString &text, int start, int end,
                          int open, int close);
    int parseMemberAccess(ExpressionNode *&out, const QString &text);
    int parseMember(ExpressionNode *element, const QStringList &parts, int i, ExpressionNode *&out);
    int splitDottedName(const QString &text, QStringList &parts);
    int parseOperand(ExpressionNode *&out, const QString &text, int start, int end);

    ExpressionNode *makeNode(int kind, const QString &text);
    void addToList(ExpressionNode *&out, ExpressionNode *node, const QString &text);

    QStringList _keywords;
    QHash<QString, ScriptValue> _constants;
    PropertyBag *_owner = nullptr;
    ScriptExpression *_expression = nullptr;
    int _errorCount = 0;
    bool _quiet = false;
    bool _parsing = false;
    int _depth = 0;
};

// The process-wide placeholder events that the constants notrial, noblock and noexpt name, the
// same ones the element factory makes, so that a branch to one of them is a choice of no target.
PropertyBag *placeholderTrial();
PropertyBag *placeholderBlock();
PropertyBag *placeholderExpt();

// '~' escapes inside the first string literal of the text; 95 (text unchanged) when it does not
// close.
int unquoteString(QString &text);

} // namespace zentrel
