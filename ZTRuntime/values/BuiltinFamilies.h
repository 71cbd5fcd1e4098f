// The implementations behind the built-in function table, by family; only BuiltinFunctions.cpp
// includes this. Families whose members share one body take the member's function id (or the
// library function) as a template argument, so that every entry keeps an address of its own.
#pragma once

#include "values/BuiltinFunctions.h"

#include <cmath>

namespace zentrel {

using BuiltinSignature = int(ExpressionNode *node, QList<ScriptValue> &args, ScriptValue &result);

namespace builtins {

// Numeric functions (BuiltinNumeric.cpp).
int libraryFunction(double (*function)(double), QList<ScriptValue> &args, ScriptValue &result);
template <double (*Function)(double)>
int library(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    return libraryFunction(Function, args, result);
}
BuiltinSignature abs, atan2, deg, rad, fpart, ipart, logn, mod, pow, round, sqrt, min, max, clip,
    ifelse, select, evaluate, pofz, zofp;

// Random draws (BuiltinRandom.cpp).
BuiltinSignature rand, randBernoulli, randBinomial, randChiSquared, randExponential, randGamma,
    randGaussian, randGeometric, randLognormal, randPoisson;

// Text functions (BuiltinText.cpp).
BuiltinSignature capitalize, concat, contains, endsWith, format, length, replaceAll, search,
    startsWith, substring, toLower, toUpper, trim, trimLeft, trimRight;

// Item functions and the selection functions over an implicit counter (BuiltinItems.cpp).
BuiltinSignature getItem, setItem, insert, remove, reset, clear;
int selectFromImplicitCounter(int functionId, ExpressionNode *node, QList<ScriptValue> &args,
                              ScriptValue &result);
template <int FunctionId>
int selection(ExpressionNode *node, QList<ScriptValue> &args, ScriptValue &result)
{
    return selectFromImplicitCounter(FunctionId, node, args, result);
}

// Statistics over elements (BuiltinStatistics.cpp).
int statisticsOverElements(int functionId, QList<ScriptValue> &args, ScriptValue &result);
template <int FunctionId>
int statistics(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    return statisticsOverElements(FunctionId, args, result);
}

} // namespace builtins
} // namespace zentrel
