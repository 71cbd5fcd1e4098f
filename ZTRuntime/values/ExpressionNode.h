// One node of a parsed expression tree. Every node belongs to the Script that was current when
// it was made and is freed with it; a node never frees its children, since variables and the
// targets of compound assignments are shared between parents.
#pragma once

#include "values/BuiltinFunctions.h"
#include "values/ScriptValue.h"

#include <QList>
#include <QString>

#include <vector>

namespace zentrel {

class Counter;
class ExpressionNode;
class PropertyBag;

// The evaluation of an Operator or MemberAccess node: writes its outcome into result.
using NodeEvaluation = int (*)(ExpressionNode *node, ScriptValue &result);

// The bounds that keep a runaway script from hanging or overflowing the stack; both evaluation
// and parsing report 118 or 103 when they are reached. Tests lower them.
struct ExpressionLimits {
    static constexpr int kEvaluationDepth = 1000;
    static constexpr int kParseDepth = 500;
    static constexpr qint64 kWhileRounds = 10000000;

    int evaluationDepth = kEvaluationDepth;
    int parseDepth = kParseDepth;
    qint64 whileRounds = kWhileRounds;

    static ExpressionLimits &current() { return s_current; }
    static void restoreDefaults() { current() = ExpressionLimits(); }

private:
    static ExpressionLimits s_current;
};

class ExpressionNode
{
public:
    enum Kind {
        Constant = 1,
        ElementConstant = 2,
        PropertyMember = 3,
        CustomMember = 4,
        IndexedMember = 5,
        SelectorReference = 6,
        BuiltinCall = 7,
        MemberCall = 8,
        Operator = 9,
        MemberAccess = 10,
        Assignment = 11,
        Variable = 12,
        NoOp = 13,
    };

    // Registered with the current Script, which frees it; null when no Script is current.
    static ExpressionNode *create(int kind, const QString &text);
    ~ExpressionNode();

    ExpressionNode(const ExpressionNode &) = delete;
    ExpressionNode &operator=(const ExpressionNode &) = delete;

    void addChild(ExpressionNode *node);
    ExpressionNode *child(int i) const
    {
        return i < 0 || i >= int(_children.size()) ? nullptr : _children[size_t(i)];
    }
    int childCount() const { return int(_children.size()); }

    // One count for every node on the way down, whichever road led here (named expressions,
    // property reads and built-ins re-enter through here), so the depth bound holds across them.
    int evaluate(ScriptValue &result)
    {
        if (Q_UNLIKELY(s_unwinding || s_depth >= ExpressionLimits::current().evaluationDepth))
            return startUnwinding();
        ++s_depth;
        const int code = _run(this, result);
        if (--s_depth == 0 && Q_UNLIKELY(s_unwinding))
            return finishUnwinding();
        return code;
    }
    // Appends a copy of each child's value; stops at the first failure and returns its code.
    int evaluateChildren(QList<ScriptValue> &values);
    // On failure the shared empty value.
    ScriptValue evaluateOrEmpty();
    QString sourceText() const;
    bool isConstant() const { return _kind == Constant; }

    int kind() const { return _kind; }
    const QString &text() const { return _text; }
    const ScriptValue &value() const { return _value; }
    void setValue(const ScriptValue &value) { _value = value; }
    NodeEvaluation evaluation() const { return _evaluation; }
    void setEvaluation(NodeEvaluation evaluation)
    {
        _evaluation = evaluation;
        _run = &resolveRun;
    }
    BuiltinFunction builtin() const { return _builtin; }
    void setBuiltin(BuiltinFunction function)
    {
        _builtin = function;
        _run = &resolveRun;
    }

    // The owner of the expression this node was parsed for; may be null.
    PropertyBag *owner() const { return _owner; }
    void setOwner(PropertyBag *owner) { _owner = owner; }
    // The implicit counter of a selection built-in's call; deleted with the node.
    Counter *counter() const { return _counter; }
    void setCounter(Counter *counter);

    // Whether an evaluation that went too deep is still unwinding; cleared when the outermost
    // evaluation returns.
    static bool isUnwinding();

    // A failure that an assignment replaced by the empty value (its value, target element or
    // index failed): the first of an evaluation, with the assignment, for the expression that
    // ran the evaluation to report. Exchanging gives the one held and holds the one passed.
    struct DroppedFailure {
        int code;
        const ExpressionNode *assignment;  // null: none
    };
    static DroppedFailure exchangeDroppedFailure(const DroppedFailure &next);

private:
    ExpressionNode(int kind, const QString &text) : _kind(kind), _text(text) {}
    // The first evaluation picks the node's own run function, once its kind, evaluation and
    // children are in place; a later change of any of them picks again.
    static int resolveRun(ExpressionNode *node, ScriptValue &result);
    static int startUnwinding();
    static int finishUnwinding();
    static int runValue(ExpressionNode *node, ScriptValue &result);
    static int runSelector(ExpressionNode *node, ScriptValue &result);
    static int runBuiltin(ExpressionNode *node, ScriptValue &result);
    static int runAssignment(ExpressionNode *node, ScriptValue &result);
    static int runNothing(ExpressionNode *node, ScriptValue &result);
    static int runMissing(ExpressionNode *node, ScriptValue &result);
    static int runUnknown(ExpressionNode *node, ScriptValue &result);
    int evaluateAssignment(ScriptValue &result);
    // The node's value, or the empty value with the failure noted as dropped by this assignment.
    ScriptValue valueOrDropped(ExpressionNode *node);
    void noteDropped(int code);

    int _kind;
    ScriptValue _value;
    NodeEvaluation _evaluation = nullptr;
    NodeEvaluation _run = &resolveRun;
    static inline int s_depth = 0;
    static inline bool s_unwinding = false;
    static inline DroppedFailure s_dropped{0, nullptr};
    BuiltinFunction _builtin = nullptr;
    std::vector<ExpressionNode *> _children;
    Counter *_counter = nullptr;
    PropertyBag *_owner = nullptr;
    QString _text;
};

} // namespace zentrel
