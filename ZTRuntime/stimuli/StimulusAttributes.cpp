// The stimulus readers of attributes: the animations of visual stimuli, a trial's drawing
// stimulus, and the items, erase values and settings of port and response-pad stimuli.
#include "stimuli/Stimulus.h"

#include "stimuli/AnimationBase.h"
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "stimuli/CircleAnimation.h"
#include "app/Environment.h"
#include "flow/Item.h"
#include "platform/ParallelPort.h"
#include "stimuli/PathAnimation.h"
#include "stimuli/Port.h"
#include "stimuli/RotationAnimation.h"
#include "script/Script.h"
#include "stimuli/Shape.h"
#include "stimuli/SizeAnimation.h"
#include "stimuli/VisualStimulus.h"
#include "stimuli/XIDStimulus.h"
#include "model/ZTEngineTables.h"
#include "model/ZTSchemaRegistry.h"

namespace zentrel {

namespace {

// The values are positions in animationKindNames: parseAnimation takes the index that keywordIndex
// finds there and switches on it, so this order and the table's order must change together.
enum AnimationKindIndex { KindCircle = 0, KindDynamic = 1, KindPath = 2, KindPoints = 3, KindRotation = 4, KindSize = 5 };

const KeywordTable kAnimationKinds{animationKindNames, kAnimationKindCount};

// Returns false in every case, so a reader can report and fail in one return statement. The
// message carries the values rejoined with commas, for example "10,20" for two leftover values.
bool reportArguments(Element *owner, const QStringList &rest)
{
    owner->reportScriptError(ErrIncorrectArguments, rest.join(QLatin1Char(',')));
    return false;
}

// The count of values picks the form: four are one position, a centre pair and a radius, five are
// a start, an end, a centre pair and a radius. The setters are chained with &&, so the first one
// that fails stops the rest and what was set before it stays.
bool parseCircleArguments(Element *owner, const QStringList &rest, CircleAnimation *circle)
{
    if (rest.size() == 4) {
        // With a single position given, the same text sets both the start and the end.
        return circle->setStartPosition(rest.at(0)) && circle->setEndPosition(rest.at(0))
               && circle->setCenter(rest.at(1), rest.at(2)) && circle->setRadius(rest.at(3));
    }
    if (rest.size() == 5) {
        return circle->setStartPosition(rest.at(0)) && circle->setEndPosition(rest.at(1))
               && circle->setCenter(rest.at(2), rest.at(3)) && circle->setRadius(rest.at(4));
    }
    return reportArguments(owner, rest);
}

bool parsePathPoints(Element *owner, const QStringList &rest, PathAnimation *path)
{
    // Points come as x and y pairs, so an odd count would leave an x without its y, and fewer than
    // four values would make less than two points.
    if (rest.size() < 4 || rest.size() % 2 != 0)
        return reportArguments(owner, rest);
    // Six values give i = 0, 2 and 4, hence three points in the order written. Points added before
    // a failing one stay in the path.
    for (int i = 0; i + 1 < rest.size(); i += 2) {
        if (!path->addPoint(rest.at(i), rest.at(i + 1)))
            return false;
    }
    return true;
}

} // namespace

// Reads a kind word followed by a bracketed list, in which duration and loop count come first for
// every kind and the remaining values depend on the kind. A false result can still leave a partly
// configured animation at the end of the list, so the caller must not take the list as unchanged.
bool VisualStimulus::parseAnimation(const QString &value, QList<AnimationBase *> &animations)
{
    QString word;
    const int end = nextToken(value, 0, word);
    const int kind = keywordIndex(word, kAnimationKinds);
    if (kind < 0) {
        reportErrorText(QStringLiteral("'%1' is not a valid animation type.").arg(word));
        return false;
    }
    AnimationBase *animation = AnimationBase::create(this, kind);
    if (!animation)
        return false;
    // In the list before its arguments are read, so that it stays when one of them fails.
    animations.append(animation);
    QStringList items;
    if (!splitParenthesizedList(this, value.mid(end), items))
        return false;
    // Even the dynamic kind, which needs no values of its own, must give both duration and loop
    // count.
    if (items.size() < 2) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    if (!animation->setDuration(items.at(0))) {
        reportErrorText(QStringLiteral("'%1' is not a valid duration.").arg(items.at(0)));
        return false;
    }
    if (!animation->setLoopCount(items.at(1))) {
        reportErrorText(QStringLiteral("'%1' is not a valid value loop count.").arg(items.at(1)));
        return false;
    }
    // With exactly two items this is empty, which only the dynamic kind accepts; the other kinds
    // report the missing values.
    const QStringList rest = items.mid(2);
    switch (kind) {
    // The static casts in this switch are unchecked and rely on AnimationBase::create returning
    // the class that belongs to the kind. A new kind needs matching entries in the name table, the
    // enum, create and here.
    case KindCircle: return parseCircleArguments(this, rest, static_cast<CircleAnimation *>(animation));
    case KindDynamic: return true;
    case KindPath:
    case KindPoints: return parsePathPoints(this, rest, static_cast<PathAnimation *>(animation));
    case KindRotation: {
        if (rest.size() < 2)
            return reportArguments(this, rest);
        auto *rotation = static_cast<RotationAnimation *>(animation);
        // An angle that does not parse ends the list silently; the angles before it stay.
        for (const QString &angle : rest) {
            if (!rotation->addAngle(angle))
                return false;
        }
        return true;
    }
    case KindSize: {
        // Width and height take the first two values, and at least two scales must follow, which
        // makes four the minimum.
        if (rest.size() < 4)
            return reportArguments(this, rest);
        auto *size = static_cast<SizeAnimation *>(animation);
        if (!size->setSize(rest.at(0), rest.at(1)))
            return false;
        for (int i = 2; i < rest.size(); ++i) {
            if (!size->addScale(rest.at(i)))
                return false;
        }
        return true;
    }
    default: return false;
    }
}

// The "false" setting and the failed lookups leave drawing and owned untouched, so the caller must
// give them their starting values. The other two branches fill them before the trailing text is
// checked, so they can be set even when the result is false.
bool Stimulus::parseDrawAttribute(Element *trial, const QString &value, Element *&drawing, bool &owned)
{
    QString token;
    const int end = nextToken(value, 0, token);
    if (token.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return checkValueRest(trial, value, end, -1);
    if (token.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        // A 2 % square at the canvas centre (the default position and alignment).
        auto *shape = new Shape(trial, qualifiedItemName(trial, QStringLiteral("draw")), true);
        shape->setSize(ScriptValue(qint64(2)), ScriptValue(qint64(2)));
        drawing = shape;
        owned = true;
        return checkValueRest(trial, value, end, -1);
    }
    Script *script = trial->owningScript() ? trial->owningScript() : Script::current();
    Element *stimulus = script ? script->findStimulus(token) : nullptr;
    if (!stimulus) {
        trial->reportScriptError2(ErrCouldNotLocate, QStringLiteral("stimulus"), token);
        return false;
    }
    // A video counts as a visual type in the registry, so it has to be excluded by its own test.
    if (!ZTSchemaRegistry::isVisualStimulusType(stimulus->type()) || stimulus->type() == IT_VIDEO) {
        trial->reportErrorText(
            QStringLiteral("'%1' is not a valid setting. Only a shape, text, or picture stimulus may be specified.")
                .arg(token));
        return false;
    }
    // The stimulus found belongs to the script and is only borrowed; owned must be false so that
    // the trial does not treat it as its own.
    drawing = stimulus;
    owned = false;
    return checkValueRest(trial, value, end, -1);
}

// An opening bracket separates a list from an item name, and a quote anywhere inside the brackets
// makes the whole list one of bit strings. Entries are appended as they are read, so those before
// a bad entry remain after a false result.
bool Stimulus::parsePortItems(const QString &value)
{
    if (type() != IT_PORT && type() != IT_XID) {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    if (!value.contains(QLatin1Char('('))) {
        QString name;
        nextToken(value, 0, name);
        Script *script = owningScript() ? owningScript() : Script::current();
        // The cast of a null pointer is null, so a missing script, an unknown name and an element
        // of another class all end in the same report.
        auto *items = dynamic_cast<Item *>(script ? script->findItem(name) : nullptr);
        if (!items) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("item"), name);
            return false;
        }
        setItemElement(items);
        return true;
    }
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    if (value.mid(open, close - open).contains(QLatin1Char('"'))) {
        if (!readQuotedStrings(this, value, open + 1, close, [this](const QString &bits) {
                if (bits.size() != 8) {
                    reportScriptError(ErrItemNotEightBits, bits);
                    return false;
                }
                appendItem(bits);
                return true;
            }))
            return false;
        return checkValueRest(this, value, close + 1, -1);
    }
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        CheckedInteger number;
        const int end = readCheckedInteger(value, p, number);
        // Tested before the sign, so that a number too large to hold is reported as it was written
        // and its value is never used.
        if (!number.fits) {
            reportScriptError(ErrNotValidSetting, number.written);
            return false;
        }
        // A missing number reads as -1 and fails the same test.
        if (!number.present || number.value < 0) {
            reportScriptError2(ErrIntegerNotGreater, numberArgument(number), QStringLiteral("0"));
            return false;
        }
        // The number is stored as decimal text, so "(1, 2, 255)" appends "1", "2" and "255".
        // Setting the kind here, per number, means a list without numbers leaves it as it was.
        appendItem(QString::number(number.value));
        setItemKind(2);
        p = skipSeparators(value, end);
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Both "true(5)" and a bare "5" give setting 1 and value 5, as does the quoted "00000101". For
// "false" only the setting changes and eraseValue keeps its earlier content.
bool Stimulus::parsePortEraseAttribute(const QString &value, int &eraseSetting, int &eraseValue)
{
    QString token;
    const int tokenEnd = nextToken(value, 0, token);
    if (token.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        eraseSetting = 0;
        return checkValueRest(this, value, tokenEnd, -1);
    }
    // Written before the value is read, so a value that fails to parse leaves the setting at 1
    // beside the old eraseValue.
    eraseSetting = 1;
    // Without the word "true" the token just read is itself the value, so reading starts again at
    // 0 and may run to the end of the text.
    int from = 0;
    int to = value.size();
    int close = -1;
    if (token.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        int open = -1;
        if (!findEnclosing(this, value, tokenEnd, QLatin1Char('('), QLatin1Char(')'), open, close))
            return false;
        from = open + 1;
        to = close;
    }
    const int start = skipBlanks(value, from);
    int end = start;
    // The range test comes first and also keeps at() from reading past the end, as when nothing
    // follows the opening position.
    if (start < to && value.at(start) == QLatin1Char('"')) {
        const int closing = value.indexOf(QLatin1Char('"'), start + 1);
        if (closing < 0) {
            reportError(ErrMissingQuotes);
            return false;
        }
        const QString bits = value.mid(start + 1, closing - start - 1);
        if (bits.size() != 8) {
            reportScriptError(ErrItemNotEightBits, bits);
            return false;
        }
        bool ok = false;
        // Base 2 turns "00000101" into 5 and "11111111" into 255, the largest result for eight
        // bits; a digit such as 2 makes the conversion fail.
        const uint number = bits.toUInt(&ok, 2);
        if (!ok) {
            reportScriptError(ErrNotValidSetting, bits);
            return false;
        }
        eraseValue = int(number);
        end = closing + 1;
    } else {
        CheckedInteger number;
        end = readCheckedInteger(value, start, number);
        // The last test rejects a number that would extend beyond the closing bracket. In "true()"
        // no number is present, so that is reported here too.
        if (!number.present || !number.fits || number.value < 0 || end > to) {
            QString written;
            nextToken(value, start, written);
            reportScriptError(ErrNotValidSetting, written);
            return false;
        }
        eraseValue = int(number.value);
    }
    // The value of close is the bracket's position for the "true(value)" form and -1 when there
    // was no bracket to pass.
    return checkValueRest(this, value, end, close);
}

bool Port::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ITEMS:
        return parsePortItems(command.value);
    case MEM_ERASE:
        return parsePortEraseAttribute(command.value, _eraseSetting, _eraseValue);
    case MEM_PORT: {
        if (!parsePortDeviceAttribute(this, command.value, _device, isDesktopMode(), true))
            return false;
        const bool parallel = _device._device == IN_LPT || _device._device == IN_LPTDATA;
        // Devices other than the two parallel kinds count as available at once. A parallel one
        // needs a port number above 0 and a positive answer from ParallelPort.
        _available = !parallel || (_device._number > 0 && ParallelPort::isInputBitSet(_device._number));
        if (_device._device == IN_LPTDATA)
            _subport = Data;
        return true;
    }
    case MEM_SUBPORT:
        if (!Stimulus::setAttribute(command))
            return false;
        // The data device forces the Data subport here as well as under MEM_PORT, so the result is
        // the same whichever of the two attributes the script gives first.
        _subport = _device._device == IN_LPTDATA ? int(Data) : numberSetting(MEM_SUBPORT);
        return true;
    case MEM_MASK:
        return parseQuotedString(command.value, _mask);
    default:
        return Stimulus::setAttribute(command);
    }
}

bool XIDStimulus::setAttribute(const AttributeCommand &command)
{
    // Whatever a reader throws leaves the setting unapplied, and the script is told.
    try {
        // The switch lives in applySetting so that this one handler covers every reader it calls,
        // including the base class.
        return applySetting(command);
    } catch (...) {
        reportError(ErrUnableToParseCommand);
        return false;
    }
}

bool XIDStimulus::applySetting(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ITEMS:
        return parsePortItems(command.value);
    case MEM_ERASE:
        return parsePortEraseAttribute(command.value, _eraseSetting, _eraseValue);
    case MEM_PRODUCT: {
        // The product ids of cpod, lumina, mpod, responsepad, stimtracker and voicekey.
        static const char kProductIds[kXidProductCount] = {'4', '0', '3', '2', 'S', '1'};
        // The base class has to store the setting first, because numberSetting reads it back below
        // as an index into kProductIds: 0 selects '4' and 4 selects 'S'.
        if (!Stimulus::setAttribute(command))
            return false;
        const int index = numberSetting(MEM_PRODUCT);
        // An index outside the table leaves _product as it was, and the attribute still counts as
        // read.
        if (index >= 0 && index < kXidProductCount)
            _product = kProductIds[index];
        return true;
    }
    case MEM_PULSEDURATION:
        return parseIntegerAttribute(command.value, 0, 255, _pulseDuration);
    default:
        return Stimulus::setAttribute(command);
    }
}

} // namespace zentrel
