// Calls a built-in the way the evaluator does: looked up by name in the schema registry, with a
// list of argument values and a result value. `untouched` is what the result holds before the
// call, so a test can see whether the implementation stored anything.
#pragma once

#include "values/BuiltinFunctions.h"
#include "values/ScriptValue.h"
#include "model/ZTSchemaRegistry.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

struct BuiltinOutcome {
    int code = -1;
    zentrel::ScriptValue result;
};

inline const zentrel::ScriptValue &untouchedMarker()
{
    static const zentrel::ScriptValue marker(QStringLiteral("<untouched>"));
    return marker;
}

inline bool isUntouched(const zentrel::ScriptValue &v)
{
    return v.kind() == zentrel::SV_STRING && v.toString() == untouchedMarker().toString();
}

inline BuiltinOutcome callBuiltin(const char *name, QList<zentrel::ScriptValue> args,
                                  zentrel::ExpressionNode *node = nullptr)
{
    BuiltinOutcome outcome;
    outcome.result = untouchedMarker();
    const zentrel::ZTBuiltinFunction *entry =
        zentrel::ZTSchemaRegistry::findBuiltinFunction(QString::fromLatin1(name));
    EXPECT_NE(entry, nullptr) << name;
    if (entry)
        outcome.code = entry->implementation(node, args, outcome.result);
    return outcome;
}
