// libFuzzer target for expression text: parse into a ScriptExpression owned by a stand-in values
// element (with a trial, a text stimulus and a list to name), one evaluation under lowered
// bounds, the source text and the element walk, then the same text as a colour setting.
// The first byte picks how the rest becomes text (even UTF-8, odd raw UTF-16 code units) and,
// in bit 1, whether the parse is quiet.
#include "values/ExpressionNode.h"
#include "values/ExpressionParser.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"

#include "../support/ExpressionStandIns.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

namespace {

QString expressionTextOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const int restSize = int(size - 1);
    if ((data[0] & 1) == 0)
        return QString::fromUtf8(rest, restSize);
    return QString(reinterpret_cast<const QChar *>(rest), restSize / 2);
}

void requireThat(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setQuietMode(true);
    ExpressionLimits &limits = ExpressionLimits::current();
    limits.evaluationDepth = 200;
    limits.parseDepth = 100;
    limits.whileRounds = 10000;
    const QString text = expressionTextOf(data, size);
    const bool quiet = size > 0 && (data[0] & 2) != 0;
    {
        Script script;
        ValuesStandIn values;
        values.members.insert(QStringLiteral("x"), qint64(5));
        values.members.insert(QStringLiteral("s"), QStringLiteral("text"));
        TrialStandIn trial(QStringLiteral("t1"));
        TextStandIn cue(QStringLiteral("cue"));
        new ListStandIn(QStringLiteral("l"), qint64(3));
        ScriptExpression expression;
        // A member named self reads the expression itself: recursion through a property read.
        values.onRead = [&](const QString &name, ScriptValue &value) {
            if (name == QLatin1String("self")) {
                value = expression.evaluate();
                return true;
            }
            if (!values.members.contains(name))
                return false;
            value = values.members.value(name);
            return true;
        };
        const bool parsed = expression.parse(&values, text, quiet);
        requireThat(!ExpressionParser::instance()->isQuiet());
        if (parsed) {
            const ScriptValue &value = expression.evaluate();
            value.toString();
            requireThat(ScriptExpression::sharedEmptyValue().isEmpty());
            requireThat(!ExpressionNode::isUnwinding());
            expression.text();
            QList<PropertyBag *> elements;
            QList<ExpressionNode *> visited;
            expression.collectElements(elements, visited);
            for (PropertyBag *element : elements)
                requireThat(element == &values || element == &trial || element == &cue || element->name() == QLatin1String("notrial")
                            || element->name() == QLatin1String("noblock") || element->name() == QLatin1String("noexpt")
                            || element == &script);
            ScriptValue out;
            expression.execute(out, true);
            expression.executeDiscard();
        }
        values.onRead = nullptr;
        ColorExpression color;
        if (color.parse(&values, text))
            color.evaluate();
    }
    requireThat(Script::current() == nullptr);
    ExpressionLimits::restoreDefaults();
    return 0;
}
