// The text built-ins. Positions and lengths count UTF-16 code units.
#include "values/BuiltinFamilies.h"

#include "values/ScriptValue.h"
#include "values/TextHelpers.h"

#include <QByteArray>

#include <algorithm>
#include <climits>

namespace zentrel {

namespace {

// QList::at() does not accept an index past the end, so a built-in checks its argument count
// before it calls this.
QString textOf(const QList<ScriptValue> &args, int i) { return args.at(i).toString(); }

// A script's format text reaches a printf-style formatter only as one conversion rebuilt from
// the parts we accept, with the one value converted to that conversion's kind; everything else
// is copied as text, so nothing beyond that value is ever read.
class FormatText
{
public:
    // The format is turned into bytes once, and result() then scans those bytes. The value is held
    // by reference, so it has to outlive this object.
    FormatText(const QString &format, const ScriptValue &value)
        : _format(format.toLatin1()), _value(value)
    {
    }

    // One pass over the bytes: literal gathers plain text and is flushed to out just before the
    // converted value, which keeps the order. Only the first accepted conversion takes the value;
    // later ones stay as text, so "%d of %d" with 5 gives "5 of %d".
    QString result()
    {
        QString out;
        QByteArray literal;
        bool converted = false;
        int i = 0;
        while (i < _format.size()) {
            const char c = _format.at(i);
            if (c != '%') {
                literal += c;
                ++i;
                continue;
            }
            // Tested before any conversion, so "%%" becomes one percent sign without using up the
            // value.
            if (i + 1 < _format.size() && _format.at(i + 1) == '%') {
                literal += '%';
                i += 2;
                continue;
            }
            // readConversion moves end only when it succeeds. After a refusal just the percent
            // sign is copied and the scan goes on with the next character, so the refused text
            // appears unchanged and a later conversion can still take the value: "%y %d" with 5
            // gives "%y 5".
            int end = i;
            if (!converted && readConversion(i, end)) {
                out += QString::fromLatin1(literal);
                literal.clear();
                out += formatValue();
                converted = true;
                i = end;
                continue;
            }
            literal += '%';
            ++i;
        }
        return out + QString::fromLatin1(literal);
    }

private:
    static constexpr int kMaxFieldSize = 1000;  // a larger width or precision stays literal text

    // No digits at all counts as success, with value 0 and i unmoved. The limit is tested after
    // each digit, so value stays far below int overflow however long the digit run is: 1000
    // passes, 1001 is refused at its fourth digit.
    bool readNumber(int &i, int &value) const
    {
        value = 0;
        while (i < _format.size() && _format.at(i) >= '0' && _format.at(i) <= '9') {
            value = value * 10 + (_format.at(i) - '0');
            if (value > kMaxFieldSize)
                return false;
            ++i;
        }
        return true;
    }

    // From the '%' at start: flags, width, precision, ignored length modifiers, one conversion.
    bool readConversion(int start, int &end)
    {
        int i = start + 1;
        _flags.clear();
        // A leading zero is taken here as a flag, so "%05d" splits into the flag "0" and the width
        // "5".
        while (i < _format.size() && QByteArray("-+ #0").contains(_format.at(i)))
            _flags += _format.at(i++);
        int width = 0;
        const int widthStart = i;
        if (!readNumber(i, width))
            return false;
        // The digits are kept as written and the parsed number serves only for the limit. An
        // asterisk is not accepted here or after the dot, so the formatter never looks for a width
        // or precision among its arguments.
        _width = _format.mid(widthStart, i - widthStart);
        _precision.clear();
        if (i < _format.size() && _format.at(i) == '.') {
            // The dot is kept along with its digits, giving ".2" for "%.2f". A dot on its own is
            // passed on too, and printf reads that as precision zero.
            const int precisionStart = i++;
            int precision = 0;
            if (!readNumber(i, precision))
                return false;
            _precision = _format.mid(precisionStart, i - precisionStart);
        }
        // Length modifiers are skipped without being stored, because formatValue() chooses the
        // length that matches the argument it really passes.
        while (i < _format.size() && QByteArray("hlLqjzt").contains(_format.at(i)))
            ++i;
        // The conversions n and p are not in the list, as they expect a pointer argument; they end
        // up as literal text.
        if (i >= _format.size() || !QByteArray("diouxXceEfFgGaAs").contains(_format.at(i)))
            return false;
        _conversion = _format.at(i);
        end = i + 1;
        return true;
    }

    // Rebuilds the conversion from the parts readConversion() stored, and passes an argument of
    // exactly the type that the conversion reads.
    QString formatValue() const
    {
        const QByteArray head = '%' + _flags + _width + _precision;
        if (QByteArray("diouxXc").contains(_conversion)) {
            const qint64 n = _value.toInteger();
            // Values that fit an int go without a length modifier, so -1 with "%x" gives the eight
            // digits ffffffff. Larger ones need "ll": 3000000000 with "%d" is formatted as "%lld".
            // A character conversion takes an int whatever the value.
            if ((n >= INT_MIN && n <= INT_MAX) || _conversion == 'c')
                return QString::asprintf((head + _conversion).constData(), int(n));
            return QString::asprintf((head + "ll" + _conversion).constData(), qlonglong(n));
        }
        if (_conversion == 's') {
            // asprintf() reads the argument of %s as UTF-8. The bytes are held in a local so that
            // the pointer stays valid during the call.
            const QByteArray text = _value.toString().toUtf8();
            return QString::asprintf((head + 's').constData(), text.constData());
        }
        return QString::asprintf((head + _conversion).constData(), _value.toDouble());
    }

    QByteArray _format;
    const ScriptValue &_value;
    // readConversion() overwrites these parts even on attempts it then refuses, so they belong
    // together only right after it has returned true, which is when formatValue() runs.
    QByteArray _flags;
    QByteArray _width;
    QByteArray _precision;
    char _conversion = 0;
};

} // namespace

namespace builtins {

int capitalize(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    QString text = textOf(args, 0);
    result = capitalizeWords(text);
    return kBuiltinOk;
}

int concat(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    result = textOf(args, 0) + textOf(args, 1);
    return kBuiltinOk;
}

int contains(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const QString t = textOf(args, 1);
    // An empty needle is found in any text, and that is settled before the first argument is
    // converted. The comparison respects case, unlike startsWith and endsWith.
    result = t.isEmpty() || textOf(args, 0).contains(t, Qt::CaseSensitive);
    return kBuiltinOk;
}

int endsWith(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    // Case is ignored, so "File.TXT" ends with ".txt".
    result = textOf(args, 0).endsWith(textOf(args, 1), Qt::CaseInsensitive);
    return kBuiltinOk;
}

int startsWith(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    result = textOf(args, 0).startsWith(textOf(args, 1), Qt::CaseInsensitive);
    return kBuiltinOk;
}

int search(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    // The position is zero-based, and -1 when nothing is found: "na" in "banana" gives 2.
    result = textOf(args, 0).indexOf(textOf(args, 1), 0, Qt::CaseSensitive);
    return kBuiltinOk;
}

int length(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    // A character outside the Basic Multilingual Plane, such as an emoji, takes two code units and
    // so counts as 2.
    result = textOf(args, 0).size();
    return kBuiltinOk;
}

int replaceAll(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 3, 3))
        return kBuiltinWrongArgumentCount;
    QString text = textOf(args, 0);
    // Inserted text is not searched again, so replacing "a" with "aa" in "aaa" ends after three
    // replacements with six letters.
    result = text.replace(textOf(args, 1), textOf(args, 2), Qt::CaseSensitive);
    return kBuiltinOk;
}

int substring(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 3, 3))
        return kBuiltinWrongArgumentCount;
    const QString text = textOf(args, 0);
    // Clamped, not cut to their low 32 bits, so 4294967298 stays past any text.
    const qint64 start = qBound<qint64>(INT_MIN, args.at(1).toInteger(), INT_MAX);
    const qint64 wanted = qBound<qint64>(INT_MIN, args.at(2).toInteger(), INT_MAX);
    const qint64 n = text.size();
    // A start at or past the end succeeds without touching result, so the caller keeps whatever it
    // passed in.
    if (start >= n)
        return kBuiltinOk;
    qint64 position = start;
    // For "hello", start 3 and count 10 are cut to count 2. With a start near INT_MIN, n - start
    // no longer fits an int, hence the 64 bits.
    qint64 count = std::min(wanted, n - start);
    // QString::mid's rules, worked out in 64 bits.
    if (position < 0) {
        // A negative start uses up part of the count. For "hello", -2 with 4 leaves 2 characters
        // from position 0, "he"; -2 with 7 covers the whole text; -3 with 2 ends before the text
        // begins and gives an empty string.
        if (count < 0 || count + position >= n) {
            result = text;
            return kBuiltinOk;
        }
        if (count + position <= 0) {
            result = QStringLiteral("");
            return kBuiltinOk;
        }
        count += position;
        position = 0;
    } else if (count < 0 || count > n - position) {
        // A negative count means the rest of the text: "hello" from 1 with -1 gives "ello".
        count = n - position;
    }
    result = text.mid(int(position), int(count));
    return kBuiltinOk;
}

int toLower(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    result = textOf(args, 0).toLower();
    return kBuiltinOk;
}

int toUpper(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    // The result can be longer than the input, since a sharp s becomes "SS".
    result = textOf(args, 0).toUpper();
    return kBuiltinOk;
}

int trim(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    QString text = textOf(args, 0);
    result = trimChars(text, textOf(args, 1));
    return kBuiltinOk;
}

int trimLeft(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    QString text = textOf(args, 0);
    result = trimLeadingChars(text, textOf(args, 1));
    return kBuiltinOk;
}

int trimRight(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    QString text = textOf(args, 0);
    result = trimTrailingChars(text, textOf(args, 1));
    return kBuiltinOk;
}

int format(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    // The temporary FormatText lives until the end of this statement and args outlives it, so its
    // reference to the value stays valid.
    result = FormatText(textOf(args, 0), args.at(1)).result();
    return kBuiltinOk;
}

} // namespace builtins
} // namespace zentrel
