// libFuzzer target for value texts from scripts: measures, colours, and the string
// conversions of a script value with their comparisons and arithmetic.
#include "values/Measure.h"
#include "script/Notification.h"
#include "values/ScriptValue.h"
#include "values/ZTColor.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Warning 97 is expected by the thousand; it is not what is tested.
    setQuietMode(true);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    Measure m(1.0, UNIT_IN);
    if (m.parse(text, UNIT_PX)) {
        // A measure that parsed prints as a text that parses again (in the C locale).
        Measure again;
        if (!std::isfinite(m.number()) || !again.parse(m.toString(), UNIT_NONE))
            std::abort();
    }
    (void)m.toInt();

    ZTColor c;
    if (ZTColor::parse(text, c)) {
        ZTColor again;
        if (!ZTColor::parse(c.toString(), again) || again != c)
            std::abort();
    }

    const ScriptValue v(text);
    (void)v.toLongLong();
    (void)v.toInt();
    (void)v.toDouble();
    (void)v.isIntegral();
    (void)v.isNumeric();
    (void)v.toMeasureWithUnit(UNIT_PT);
    (void)v.toColor();
    const ScriptValue half(text.left(text.size() / 2));
    (void)v.equals(half);
    (void)v.lessThan(half);
    (void)(v + half);
    (void)(v / half);
    (void)(v * ScriptValue(qint64(-1)));
    (void)(ScriptValue(ZTColor(0xFF000000u)) / v);
    return 0;
}
