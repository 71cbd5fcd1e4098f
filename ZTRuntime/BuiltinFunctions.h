// The table of the expression language's built-in functions: the functions an expression calls
// without an element in front, keyed by function id.
#pragma once

#include <QList>
#include <QtGlobal>

#include "generated/BuiltinFunctionIds.h"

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

} // namespace zentrel
