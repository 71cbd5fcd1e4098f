// Keyword, number and pair values, font styles, and the typed settings of one fixed shape each.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/ErrorTable.h"
#include "values/Measure.h"
#include "model/PairSettings.h"
#include "values/ScriptExpression.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

#include <limits>

namespace zentrel {

namespace {

// As an upper bound this stands for no limit of its own, and reportRange chooses its message by
// it.
constexpr int kLargestInt = std::numeric_limits<int>::max();

// The index found is the meaning: the readers below take 0 as off and 1 as on.
const KeywordTable kBooleans{booleanWords, kBooleanWordCount};
// The selection keywords a script may write: all but "selector".
const KeywordTable kSelectionKeywords{selectionModeNames, kSelectionModeCount - 1};

// The matched word's index in the table is the value that ends up in the element's number
// settings.
struct KeywordAttributeRow {
    int attribute;
    int type;  // IT_UNKNOWN: every type that has the attribute
    KeywordTable table;
};

// The first row that fits wins, so a row for one type has to stand above an IT_UNKNOWN row for the
// same attribute. A new row is enough to make an attribute readable through parseTableAttribute.
const KeywordAttributeRow kKeywordAttributes[] = {
    {MEM_PHOTOCAPTURE, IT_UNKNOWN, kBooleans},
    {MEM_SCREENCAPTURE, IT_UNKNOWN, kBooleans},
    {MEM_SHOWMOUSECURSOR, IT_UNKNOWN, kBooleans},
    {MEM_SOUNDCAPTURE, IT_UNKNOWN, kBooleans},
    {MEM_BIDIRECTIONAL, IT_UNKNOWN, kBooleans},
    {MEM_REPLACE, IT_LIST, kBooleans},
    {MEM_SEPARATEFILES, IT_UNKNOWN, kBooleans},
    {MEM_SHOWTICKS, IT_UNKNOWN, kBooleans},
    {MEM_SHOWBACKBUTTON, IT_UNKNOWN, kBooleans},
    {MEM_SHOWNEXTBUTTON, IT_UNKNOWN, kBooleans},
    {MEM_SHOWPAGENUMBERS, IT_UNKNOWN, kBooleans},
    {MEM_SHOWQUESTIONNUMBERS, IT_UNKNOWN, kBooleans},
    // Boolean settings of the types that keep them by id.
    {MEM_LOOP, IT_UNKNOWN, kBooleans},
    {MEM_PLAYTHROUGH, IT_UNKNOWN, kBooleans},
    {MEM_STREAM, IT_UNKNOWN, kBooleans},
    {MEM_SHOWBORDERS, IT_UNKNOWN, kBooleans},
    {MEM_SHOWSCROLLBARS, IT_UNKNOWN, kBooleans},
    {MEM_MULTILINE, IT_UNKNOWN, kBooleans},
    {MEM_MOUSE, IT_UNKNOWN, kBooleans},
    {MEM_GROUPASSIGNMENT, IT_UNKNOWN, {groupAssignmentNames, kGroupAssignmentCount}},
    {MEM_SELECTIONRATE, IT_UNKNOWN, {selectionRateNames, kSelectionRateCount}},
    {MEM_RESETRATE, IT_CLOCK, {selectionRateNames, kSelectionRateCount}},
    {MEM_RWLATENCYMETRIC, IT_RESPONSE, {responseStatisticNames, kResponseStatisticCount}},
    {MEM_SRSIGNAL, IT_RESPONSE, {speechResponseNames, kSpeechResponseCount}},
    {MEM_ORIENTATION, IT_UNKNOWN, {orientationNames, kOrientationCount}},
    {MEM_SUBPORT, IT_PORT, {portSubportNames, kPortSubportCount}},
    {MEM_MODE, IT_CLOCK, {clockModeNames, kClockModeCount}},
    {MEM_SHAPE, IT_SHAPE, {shapeNames, kShapeCount}},
    {MEM_HALIGN, IT_UNKNOWN, {horizontalAlignmentNames, kHorizontalAlignmentCount}},
    {MEM_HJUSTIFY, IT_TEXT, {horizontalAlignmentNames, kHorizontalAlignmentCount}},
    {MEM_VALIGN, IT_UNKNOWN, {verticalAlignmentNames, kVerticalAlignmentCount}},
    {MEM_VJUSTIFY, IT_TEXT, {verticalAlignmentNames, kVerticalAlignmentCount}},
    {MEM_PRODUCT, IT_XID, {xidProductNames, kXidProductCount}},
    {MEM_ORDER, IT_UNKNOWN, kSelectionKeywords},
};

// Both bounds are inclusive. There is no type column, so a row holds for every element type that
// asks.
struct IntegerAttributeRow {
    int attribute;
    int minimum;
    int maximum;
};

const IntegerAttributeRow kIntegerAttributes[] = {
    {MEM_NUMFRAMES, 1, kLargestInt},
    {MEM_COM1BAUDRATE, 1, kLargestInt},
    {MEM_COM2BAUDRATE, 1, kLargestInt},
    {MEM_NUMPOINTS, 1, 256},
    {MEM_RESETINTERVAL, 0, kLargestInt},
    {MEM_FREQUENCY, 1, kLargestInt},
    {MEM_AOIDURATIONTHRESHOLD, 0, kLargestInt},
    {MEM_AOIHITCOUNTTHRESHOLD, 1, kLargestInt},
};

// The columns give the unit for a size written without one; they do not limit which units a script
// may write.
struct SizeAttributeRow {
    int attribute;
    int pixelType1;  // types whose sizes default to pixels; every other type takes percent
    int pixelType2;
    bool visualStimuliInPixels;
};

// MEM_SIZE is in pixels for IT_OPENENDED and for visual stimuli, MEM_WINDOWSIZE for IT_INSTRUCT.
// The remaining rows name no pixel type and so give percent.
const SizeAttributeRow kSizeAttributes[] = {
    {MEM_SIZE, IT_OPENENDED, IT_UNKNOWN, true},
    {MEM_WINDOWSIZE, IT_INSTRUCT, IT_UNKNOWN, false},
    {MEM_CANVASSIZE, IT_UNKNOWN, IT_UNKNOWN, false},
    {MEM_NAVIGATIONBUTTONSIZE, IT_UNKNOWN, IT_UNKNOWN, false},
    {MEM_TEXTBOXSIZE, IT_UNKNOWN, IT_UNKNOWN, false},
    {MEM_SLIDERSIZE, IT_UNKNOWN, IT_UNKNOWN, false},
    {MEM_LISTSIZE, IT_UNKNOWN, IT_UNKNOWN, false},
    {MEM_IMAGESIZE, IT_UNKNOWN, IT_UNKNOWN, false},
};

// Position and Range are parsed alike, as two expressions. Size also accepts measures and needs a
// default unit.
enum class PairKind { Position, Range, Size };

// The member pointers name two PairSettings fields without an object; readPairAttribute applies
// them to the settings it is given.
struct PairAttributeRow {
    int attribute;
    PairKind kind;
    ScriptExpression PairSettings::*first;
    ScriptExpression PairSettings::*second;
};

// The list, slider and text box sizes share _partWidth and _partHeight, so if one PairSettings
// received two of them, the later would replace the earlier.
const PairAttributeRow kPairAttributes[] = {
    {MEM_POSITION, PairKind::Position, &PairSettings::_x, &PairSettings::_y},
    {MEM_SIZE, PairKind::Size, &PairSettings::_width, &PairSettings::_height},
    {MEM_RANGE, PairKind::Range, &PairSettings::_minimum, &PairSettings::_maximum},
    {MEM_BACKBUTTONPOSITION, PairKind::Position, &PairSettings::_backButtonX, &PairSettings::_backButtonY},
    {MEM_NEXTBUTTONPOSITION, PairKind::Position, &PairSettings::_nextButtonX, &PairSettings::_nextButtonY},
    {MEM_NAVIGATIONBUTTONSIZE, PairKind::Size, &PairSettings::_buttonWidth, &PairSettings::_buttonHeight},
    {MEM_LISTSIZE, PairKind::Size, &PairSettings::_partWidth, &PairSettings::_partHeight},
    {MEM_SLIDERSIZE, PairKind::Size, &PairSettings::_partWidth, &PairSettings::_partHeight},
    {MEM_TEXTBOXSIZE, PairKind::Size, &PairSettings::_partWidth, &PairSettings::_partHeight},
};

// Keyboard types of the validation keywords, by keyword code.
const int kValidationKeyboardTypes[kValidationKeywordCount] = {
    0, 0, 2, 2, 2, 2, 7, 2, 2, 8, 2, 2, 4, 4, 2, 2, 3, 2, 2,
};

// The positions are the kinds that parseLatencyDistribution switches on and stores, so the order
// must stay.
const char *const kDistributionNames[] = {"constant", "exponential", "normal", "poisson", "uniform"};
const KeywordTable kDistributions{kDistributionNames, 5};

// owner must not be null. With no real upper bound the message names the minimum alone; otherwise
// it names both ends, as for MEM_NUMPOINTS with 1 and 256.
void reportRange(PropertyBag *owner, const CheckedInteger &number, int minimum, int maximum)
{
    const QString value = numberArgument(number);
    if (maximum == kLargestInt)
        owner->reportScriptError2(ErrIntegerNotGreater, value, QString::number(minimum));
    else
        owner->report(errorText(ErrIntegerOutOfRange).arg(value, QString::number(minimum), QString::number(maximum)),
                      NotificationType::ScriptError, ErrIntegerOutOfRange);
}

// A pair needs exactly two items: (1, 2) passes, while (1) and (1, 2, 3) are reported with the
// whole value.
bool splitPair(Element *owner, const QString &value, QStringList &items)
{
    int end = -1;
    if (!splitParenthesizedList(owner, value, items, &end))
        return false;
    if (items.size() != 2) {
        owner->reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    // Text behind the pair is named; the pair itself is still taken.
    checkValueRest(owner, value, end, -1);
    return true;
}

// A plain measure is tried first and stored as a constant. What Measure does not accept is parsed
// as an expression, and the default unit is not applied to it here.
bool parseSizeItem(Element *owner, const QString &item, ScriptExpression &expression, int defaultUnit)
{
    Measure measure;
    if (measure.parse(item, defaultUnit)) {
        expression = ScriptExpression(ScriptValue(measure));
        return true;
    }
    return expression.parse(owner, item);
}

} // namespace

// Reports nothing itself: a negative out tells the caller that the word is not in the table.
// parseEraseAttribute depends on this to try the same text as a colour.
int readKeyword(PropertyBag *owner, const QString &value, int start, const char *const *table, int count,
                int &out)
{
    Q_UNUSED(owner)
    QString word;
    const int end = nextToken(value, start, word);
    out = keywordIndex(word, KeywordTable{table, count});
    return end;
}

// The message quotes the whole value, not the word alone. out is negative after a refused word,
// and it is already set when text behind a valid word fails the check.
bool Element::parseKeywordAttribute(const QString &value, const char *const *table, int count, int &out)
{
    const int end = readKeyword(this, value, 0, table, count, out);
    if (out < 0) {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    return checkValueRest(this, value, end, -1);
}

// The pointer leads into the static table, so callers must not free it. Null means that no
// keywords apply: MEM_SHAPE has a table for IT_SHAPE and gives null for other types.
const KeywordTable *Element::keywordTableFor(int type, int attributeId)
{
    for (const KeywordAttributeRow &row : kKeywordAttributes) {
        if (row.attribute == attributeId && (row.type == IT_UNKNOWN || row.type == type))
            return &row.table;
    }
    return nullptr;
}

// Without a row the bounds are left untouched, and false tells the caller that this is not an
// integer attribute.
bool Element::integerBoundsFor(int type, int attributeId, int &minimum, int &maximum)
{
    Q_UNUSED(type)
    for (const IntegerAttributeRow &row : kIntegerAttributes) {
        if (row.attribute == attributeId) {
            minimum = row.minimum;
            maximum = row.maximum;
            return true;
        }
    }
    return false;
}

// Returns -1 for an attribute that is not a size, which keeps that case apart from both units.
int Element::sizeDefaultUnitFor(int type, int attributeId)
{
    for (const SizeAttributeRow &row : kSizeAttributes) {
        if (row.attribute != attributeId)
            continue;
        // IT_UNKNOWN marks an unused column. Without the extra tests it would match an element
        // whose own type is IT_UNKNOWN and give it pixels.
        const bool pixels = (row.visualStimuliInPixels && ZTSchemaRegistry::isVisualStimulusType(type))
            || (row.pixelType1 != IT_UNKNOWN && row.pixelType1 == type)
            || (row.pixelType2 != IT_UNKNOWN && row.pixelType2 == type);
        return pixels ? UNIT_PX : UNIT_PCT;
    }
    return -1;
}

// As in readTextAttribute, handled tells whether the attribute has a row and the result whether
// the value was accepted. The parsers write straight into the fields of pairs, so a refused value
// may leave the first of the two changed.
bool Element::readPairAttribute(const AttributeCommand &command, PairSettings &pairs, bool &handled)
{
    for (const PairAttributeRow &row : kPairAttributes) {
        if (row.attribute != command.id)
            continue;
        handled = true;
        ScriptExpression &first = pairs.*row.first;
        ScriptExpression &second = pairs.*row.second;
        switch (row.kind) {
        case PairKind::Position: return parsePositionAttribute(command.value, first, second);
        case PairKind::Range: return parseRangeAttribute(command.value, first, second);
        // The default unit depends on the element as well as the attribute, so it is looked up at
        // this point and not kept in the row.
        case PairKind::Size:
            return parseSizeAttribute(command.value, first, second, sizeDefaultUnitFor(type(), command.id));
        }
    }
    handled = false;
    return false;
}

// The meaning of out depends on the table that matched: an index for a keyword, the number itself
// for an integer. Keywords are looked up first, so an attribute entered in both tables would be
// read as a keyword.
bool Element::parseTableAttribute(const AttributeCommand &command, int &out, bool &handled)
{
    handled = true;
    if (const KeywordTable *table = keywordTableFor(type(), command.id))
        return parseKeywordAttribute(command.value, table->names, table->count, out);
    int minimum = 0;
    int maximum = 0;
    if (integerBoundsFor(type(), command.id, minimum, maximum))
        return parseIntegerAttribute(command.value, minimum, maximum, out);
    handled = false;
    return false;
}

// Returns the position behind the number, or -1 once the error is reported. out is set before the
// test, so it also holds a number that was refused.
int PropertyBag::parseIntegerInRange(const QString &value, int start, int minimum, int maximum, int &out)
{
    CheckedInteger number;
    const int end = readCheckedInteger(value, start, number);
    out = number.toInt();
    // fits comes first: the bounds mean something only for a number that could be held. Both
    // bounds are allowed, so with 1 and 256 the value 256 passes and 257 does not.
    if (number.fits && number.value >= minimum && number.value <= maximum)
        return end;
    reportRange(this, number, minimum, maximum);
    return -1;
}

// Nothing is judged here about the number; the result is that of the check on the text behind it.
bool PropertyBag::parseRealAttribute(const QString &value, double &out)
{
    const int end = readReal(value, 0, out);
    return checkValueRest(dynamic_cast<Element *>(this), value, end, -1);
}

// Reads two numbers from parentheses, as in (4, 3), which gives width 4 and height 3. Both outputs
// are written before they are tested, so they may change even when the result is false.
bool PropertyBag::parseAspectRatio(const QString &value, double &width, double &height)
{
    const int open = findUnquotedAfter(value, 0, QLatin1Char('('));
    if (open < 0) {
        reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    const int close = findUnquoted(value, open, QLatin1Char(')'));
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    // open is used as the start of the first number without adding 1, because it is expected to
    // lie behind the parenthesis. p then carries the position from one number to the next.
    int p = readReal(value, open, width);
    p = readReal(value, skipSeparators(value, p), height);
    // -1.0 stands for a number that was not read, so a written -1 is refused as well.
    if (width == -1.0 || height == -1.0) {
        reportScriptError(ErrInvalidSyntax, value);
        return false;
    }
    return checkValueRest(dynamic_cast<Element *>(this), value, p, close);
}

// The value is returned even when it is refused, and a text that is no number gives 0, so the
// caller learns of a failure through the report alone. Without an owner there is no report. With
// base 16, 1F gives 31.
int parseItemInteger(PropertyBag *owner, const QString &text, int base, int minimum, int maximum)
{
    bool ok = false;
    const int value = text.toInt(&ok, base);
    if ((!ok || value < minimum || value > maximum) && owner)
        owner->reportScriptError(ErrNotValidSetting, text);
    return value;
}

// The second expression is not parsed when the first fails, so y then keeps its old value.
bool Element::parsePositionAttribute(const QString &value, ScriptExpression &x, ScriptExpression &y)
{
    QStringList items;
    if (!splitPair(this, value, items))
        return false;
    return x.parse(this, items.at(0)) && y.parse(this, items.at(1));
}

// The two ends are parsed but not evaluated, so their order is not compared here.
bool Element::parseRangeAttribute(const QString &value, ScriptExpression &minimum, ScriptExpression &maximum)
{
    return parsePositionAttribute(value, minimum, maximum);
}

// The default unit goes to each item separately, so one side may name its unit while the other
// relies on the default.
bool Element::parseSizeAttribute(const QString &value, ScriptExpression &width, ScriptExpression &height,
                                 int defaultUnit)
{
    QStringList items;
    if (!splitPair(this, value, items))
        return false;
    return parseSizeItem(this, items.at(0), width, defaultUnit)
        && parseSizeItem(this, items.at(1), height, defaultUnit);
}

// ---- Typed settings ----

bool Element::parseBoolAttribute(const QString &value, bool &flag)
{
    int index = -1;
    const int end = readKeyword(this, value, 0, booleanWords, kBooleanWordCount, index);
    // An unknown word leaves flag as it was, so an earlier or default setting survives the error.
    if (index < 0) {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    flag = index == 1;
    return checkValueRest(this, value, end, -1);
}

// A negative end has already been reported, so the rest of the value is checked only after an
// accepted number.
bool Element::parseIntegerAttribute(const QString &value, int minimum, int maximum, int &out)
{
    const int end = parseIntegerInRange(value, 0, minimum, maximum, out);
    return end >= 0 && checkValueRest(this, value, end, -1);
}

// The words name flags to switch on: (latency correct) sets meanLatency and percentCorrect and
// leaves the other two as they were. An empty pair of parentheses sets nothing.
bool Element::parseFeedbackAttribute(const QString &value, bool &meanLatency, bool &medianLatency,
                                     bool &percentCorrect, bool &window)
{
    struct Flag {
        const char *word;
        bool *flag;
    };
    // The entries point at the caller's variables. Two words lead to meanLatency, so writing both
    // has the same effect as writing one.
    const Flag flags[] = {
        {"meanlatency", &meanLatency}, {"latency", &meanLatency}, {"medianlatency", &medianLatency},
        {"correct", &percentCorrect},  {"window", &window},
    };
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        QString word;
        const int end = nextToken(value, p, word);
        bool *target = nullptr;
        for (const Flag &f : flags) {
            if (word.compare(QLatin1String(f.word), Qt::CaseInsensitive) == 0)
                target = f.flag;
        }
        // An empty word matches no entry either, so a character that is not part of a word ends
        // the loop with an error instead of holding it in place. Flags set by earlier words stay
        // set.
        if (!target) {
            reportScriptError(ErrNotValidSetting, word);
            return false;
        }
        *target = true;  // only ever sets a flag
        p = skipSeparators(value, end);
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Three forms are taken: false, true followed by a colour, and a colour alone, which implies true.
// The first word is tried as a boolean to tell them apart.
bool Element::parseEraseAttribute(const QString &value, bool &flag, ColorExpression &color)
{
    int index = -1;
    const int end = readKeyword(this, value, 0, booleanWords, kBooleanWordCount, index);
    // Switching erasing off leaves the colour untouched.
    if (index == 0) {
        flag = false;
        return checkValueRest(this, value, end, -1);
    }
    // The flag is set before the colour is read, so it stays true when the colour is refused.
    flag = true;
    if (index == 1)
        return color.parse(this, value.mid(end));
    return color.parse(this, value);
}

// The value is false, true alone, or true followed by a quoted phrase in parentheses. An unknown
// first word changes neither output.
bool Element::parseEncryptAttribute(const QString &value, bool &flag, QString &passPhrase)
{
    QString word;
    const int end = nextToken(value, 0, word);
    const int index = keywordIndex(word, kBooleans);
    if (index < 0) {
        // Only the first word: the value may hold a pass phrase, and messages are logged.
        reportScriptError(ErrNotValidSetting, word);
        return false;
    }
    if (index == 0) {
        flag = false;
        // Clearing also drops a phrase that an earlier setting had stored.
        passPhrase.clear();
        return checkValueRest(this, value, end, -1);
    }
    flag = true;
    // With nothing but blanks behind the word there is no phrase to read, and the default one is
    // used.
    if (skipBlanks(value, end) >= value.size()) {
        passPhrase = defaultEncryptionPassPhrase();
        return true;
    }
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, end, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    const int first = value.indexOf(QLatin1Char('"'), open + 1);
    const int second = first < 0 ? -1 : value.indexOf(QLatin1Char('"'), first + 1);
    // The closing quote has to lie before the closing parenthesis. As second is greater than
    // first, this also rules out an opening quote behind it.
    if (second < 0 || second > close) {
        reportScriptError(ErrMissingQuotes, QString());
        return false;
    }
    const QString text = value.mid(first + 1, second - first - 1);
    const int quoteEnd = second + 1;
    if (text.isEmpty())
        return checkValueRest(this, value, quoteEnd, close);
    passPhrase = text;
    return true;
}

// The parts are positional: a quoted face name, the height, the weight, the character set, and
// pitch with family. They are stored one after the other, so a later error leaves the earlier ones
// in font.
bool Element::parseFontAttribute(const QString &value, FontExpression &font)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    const int firstQuote = value.indexOf(QLatin1Char('"'), open + 1);
    const int secondQuote = firstQuote < 0 ? -1 : value.indexOf(QLatin1Char('"'), firstQuote + 1);
    if (firstQuote < 0 || secondQuote < 0 || secondQuote > close) {
        reportScriptError(ErrMissingQuotes, QString());
        return false;
    }
    font._faceName = ScriptExpression(ScriptValue(value.mid(firstQuote + 1, secondQuote - firstQuote - 1)));
    double height = -1;
    int p = readReal(value, skipSeparators(value, secondQuote + 1), height);
    // A bare height is taken in pixels; there is no place for another unit in this form.
    font._height = ScriptExpression(ScriptValue(Measure(height, UNIT_PX)));
    // The array order is the order in the script, and j below depends on it to fill the parts that
    // were not reached.
    ScriptExpression *parts[] = {&font._weight, &font._charSet, &font._pitchAndFamily};
    for (int i = 0; i < 3; ++i) {
        CheckedInteger number;
        p = readCheckedInteger(value, skipSeparators(value, p), number);
        // Zero is accepted for all three parts; negative numbers and those that do not fit are
        // refused.
        if (!number.fits || number.value < 0) {
            reportScriptError2(ErrIntegerNotGreater, numberArgument(number), QStringLiteral("0"));
            // The parts after a refused number take the same number.
            for (int j = i; j < 3; ++j)
                *parts[j] = ScriptExpression(ScriptValue(qint64(number.toInt())));
            return false;
        }
        *parts[i] = ScriptExpression(ScriptValue(number.value));
    }
    return checkValueRest(this, value, p, close);
}

// The first word may name a built-in pattern; otherwise the value itself is the regular
// expression. Each accepted pattern is appended, so several attributes add up instead of replacing
// one another.
bool Element::parseMaskAttribute(const QString &value, QList<QRegExp> &patterns, int &keyboardType)
{
    QString word;
    const int end = nextToken(value, 0, word);
    // This index also selects the row in validationPatterns and kValidationKeyboardTypes, so the
    // three tables must keep the same order and length.
    const int index = keywordIndex(word, KeywordTable{validationKeywords, kValidationKeywordCount});
    QRegExp pattern;
    if (index >= 0) {
        // The e-mail pattern's classes are lower-case only; an address may still carry capitals.
        pattern = QRegExp(QString::fromLatin1(validationPatterns[index]),
                          index == kEmailAddressValidation ? Qt::CaseInsensitive : Qt::CaseSensitive);
    } else {
        // The whole value is used, not the first word, because an expression may contain blanks.
        pattern = QRegExp(trimBlanks(value), Qt::CaseSensitive);
    }
    // The test comes before the append, so an expression that does not compile leaves the list
    // unchanged.
    if (!pattern.isValid()) {
        reportScriptError(ErrInvalidRegularExpression, pattern.errorString());
        return false;
    }
    patterns.append(pattern);
    // A written expression has no keyboard type of its own and keeps the current one. There is no
    // rest to check, since the pattern took the whole value.
    if (index < 0)
        return true;
    keyboardType = kValidationKeyboardTypes[index];
    return checkValueRest(this, value, end, -1);
}

// (1, 3 of 4) appends 1 and 3 to numbers and sets total to 4. The numbers are appended as they are
// read, so on an error those before it remain in the list.
bool Element::parseSubjectsAttribute(const QString &value, QList<int> &numbers, int &total)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    const int of = indexOfFrom(value, open + 1, QStringLiteral("of"));
    if (of < 0) {
        reportScriptError(ErrInvalidSyntax, value.mid(open + 1));
        return false;
    }
    int p = skipSeparators(value, open + 1);
    // The position of the word "of" ends the list, which keeps the total behind it from being read
    // as one more subject.
    while (p >= 0 && p < of) {
        CheckedInteger number;
        const int end = readCheckedInteger(value, p, number);
        // Subjects count from 1, so zero and negative numbers are refused, as they are for the
        // total.
        if (!number.fits || number.value <= 0) {
            reportScriptError(ErrInvalidSyntax, value.mid(p));
            return false;
        }
        numbers.append(int(number.value));
        p = skipSeparators(value, end);
    }
    // The 2 steps over the letters of "of", so the read starts right behind them.
    const int from = of + 2;
    CheckedInteger number;
    const int end = readCheckedInteger(value, from, number);
    if (!number.fits || number.value <= 0) {
        reportScriptError(ErrInvalidSyntax, value.mid(from));
        return false;
    }
    total = int(number.value);
    return checkValueRest(this, value, end, close);
}

// Reading goes through local copies, so a refused value changes none of the outputs. An accepted
// one replaces the numbers, where parseSubjectsAttribute by itself would add to them.
bool Element::parseGroupsAttribute(const QString &value, int assignment, QList<int> &numbers, int &total,
                                   int &groupAssignment)
{
    QList<int> read;
    int count = 0;
    if (!parseSubjectsAttribute(value, read, count))
        return false;
    numbers = read;
    total = count;
    // The attribute names the assignment unless /groupassignment did.
    if (groupAssignment == -1)
        groupAssignment = assignment;
    return true;
}

// The label is set as soon as both quotes are found. A true result also means that a part in
// parentheses followed and was closed; its content is not read here.
bool Element::parseNavigationLabel(const QString &value, QString &label)
{
    const int first = value.indexOf(QLatin1Char('"'));
    const int second = first < 0 ? -1 : value.indexOf(QLatin1Char('"'), first + 1);
    if (second < 0) {
        reportScriptError(ErrMissingQuotes, QString());
        return false;
    }
    label = value.mid(first + 1, second - first - 1);
    const int open = skipBlanks(value, second + 1);
    // A label with no parenthesis behind it gives false without any report, so the caller cannot
    // take false to mean that an error was shown.
    if (open >= value.size() || value.at(open) != QLatin1Char('('))
        return false;
    const int close = value.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Slot 0 takes the kind, and each kind has slots of its own: normal (500, 50) fills slots 1 and 2,
// uniform (200, 400) fills 3 and 4. Slots of the other kinds keep what they held.
bool Element::parseLatencyDistribution(const QString &value, int (&distribution)[5])
{
    QString word;
    nextToken(value, 0, word);
    const int kind = keywordIndex(word, kDistributions);
    // The kind is stored before it is tested, so after an error slot 0 may hold a negative or
    // unsupported one.
    distribution[0] = kind;
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    int first = 0;
    int count = 0;
    // first and count give the slots to fill. Exponential and poisson are known words, with codes
    // 1 and 3, but they have no case and are refused like an unknown word.
    switch (kind) {
    case 0: first = 1; count = 1; break;
    case 2: first = 1; count = 2; break;
    case 4: first = 3; count = 2; break;
    default:
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    int p = open + 1;
    for (int i = 0; i < count; ++i) {
        CheckedInteger number;
        p = readCheckedInteger(value, skipSeparators(value, p), number);
        if (!number.fits) {
            reportScriptError(ErrNotValidSetting, number.written);
            return false;
        }
        // The largest index is reached by uniform with its second number: 3 + 1 = 4, the last slot
        // of the array.
        distribution[first + i] = int(number.value);
    }
    return checkValueRest(this, value, p, close);
}

// The settings are positional and may stop early: with two items, only the face name and height
// change. Parsing writes into font directly, so a failing item leaves the ones before it changed.
// Errors go to element, not to this object.
bool Element::parseFontStyleAttribute(FontExpression &font, Element *element, const QString &text)
{
    QStringList items;
    int end = -1;
    if (!splitParenthesizedList(element, text, items, &end))
        return false;
    if (items.isEmpty()) {
        if (element)
            element->reportScriptError(ErrIncorrectArguments, text);
        return false;
    }
    // Text behind the settings is named; the font is still taken.
    checkValueRest(element, text, end, -1);
    ScriptExpression quality;  // parsed and dropped: the font quality has no effect
    // The order is that of the items in the script. The unused quality keeps its place, because
    // the character set is expected as the eighth item.
    ScriptExpression *parts[] = {&font._faceName,  &font._height,    &font._weight, &font._italic,
                                 &font._underline, &font._strikeOut, &quality,      &font._charSet};
    // The cap of 8 keeps the index inside parts; items beyond the eighth are not parsed.
    const int count = qMin(items.size(), 8);
    for (int i = 0; i < count; ++i) {
        if (!parts[i]->parse(element, items.at(i)))
            return false;
    }
    return true;
}

} // namespace zentrel
