// libFuzzer target for the text built-ins that take a script's text apart: the format text of
// "format" (with an integer, a real and a text value) and the positions of "substring".
#include "values/BuiltinFunctions.h"
#include "values/ScriptValue.h"
#include "model/ZTSchemaRegistry.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zentrel;

namespace {

ScriptValue call(const char *name, QList<ScriptValue> args)
{
    const ZTBuiltinFunction *entry = ZTSchemaRegistry::findBuiltinFunction(QString::fromLatin1(name));
    if (!entry)
        std::abort();
    ScriptValue result;
    if (entry->implementation(nullptr, args, result) != 0)
        std::abort();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const ScriptValue &value : {ScriptValue(qint64(-5000000000)), ScriptValue(2.5), ScriptValue(text)})
        (void)call("format", {text, value});

    qint64 start = 0;
    qint64 length = 0;
    if (size >= 16) {
        std::memcpy(&start, data, 8);
        std::memcpy(&length, data + 8, 8);
    }
    const ScriptValue part = call("substring", {text, start, length});
    if (part.kind() == SV_STRING && part.toString().size() > text.size())
        std::abort();
    return 0;
}
