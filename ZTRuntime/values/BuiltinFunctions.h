// The table of the expression language's built-in functions: the functions an expression calls
// without an element in front, keyed by function id, and the rules every implementation shares.
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QtGlobal>

#include <cerrno>

#include "model/generated/BuiltinFunctionIds.h"

namespace zentrel {

class ExpressionNode;
class ScriptValue;

// One implementation: the call node (selection functions keep their implicit counter there), the
// evaluated arguments in call order and the result. Returns an error-table code, 0 on success.
using BuiltinFunction = int (*)(ExpressionNode *node, QList<ScriptValue> &args, ScriptValue &result);

struct ZTBuiltinFunction {
    qint64 id;  // ZTFUNCTION
    BuiltinFunction implementation;
};

// kBuiltinFunctionCount entries in ascending id order; reached only through the schema registry.
extern const ZTBuiltinFunction builtinFunctionTable[kBuiltinFunctionCount];

// The error-table codes the built-ins answer.
enum BuiltinCode : int {
    kBuiltinOk = 0,
    kBuiltinItemNotFound = 90,
    kBuiltinSyntaxError = 97,
    kBuiltinInvalidIdentifier = 99,
    kBuiltinUnknownProperty = 100,
    kBuiltinInvalidArgument = 101,
    kBuiltinWrongArgumentCount = 102,
    kBuiltinOutOfRange = 105,
};

// The count is tested before anything else; maxCount -1 means no upper bound.
inline bool hasArgumentCount(const QList<ScriptValue> &args, int minCount, int maxCount)
{
    return args.size() >= minCount && (maxCount < 0 || args.size() <= maxCount);
}

// Clears the mathematical library's error indicator; code() answers 105 once the library has
// reported a domain or range error since. glibc sets errno only under -fmath-errno (g++'s
// default), so the build must not use -ffast-math or -fno-math-errno.
class MathErrorGuard
{
public:
    MathErrorGuard() { errno = 0; }
    int code() const { return (errno == EDOM || errno == ERANGE) ? kBuiltinOutOfRange : kBuiltinOk; }
};

// Tests only: "rand" draws from this generator instead of the process-wide one; null restores it.
void setRandSourceForTesting(QRandomGenerator *source);

} // namespace zentrel
