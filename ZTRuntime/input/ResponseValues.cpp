/*
 * Turns the response entries written in a script into per-device lookup tables, tests input events
 * against them, and builds events for the automatic responder. parseValue stores entries as
 * expressions; prepare has to run before matching, because it evaluates them for the current trial
 * and fills the key, joystick, mouse, stimulus and text tables that the tests read.
 * ValidResponseValues links to a CorrectResponseValues set and falls back on it, so a correct
 * answer also counts as valid. pickResponse draws a choice number, and responseEvent turns it into
 * an event from the same tables. In matching, a null event stands for no response.
 */
#include "input/ResponseValues.h"

#include "flow/Counter.h"
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/ErrorTable.h"
#include "data/EyeTrackerEngine.h"
#include "values/ExpressionNode.h"
#include "graphics/GraphicsBase.h"
#include "flow/Item.h"
#include "input/Joystick.h"
#include "flow/List.h"
#include "script/Notification.h"
#include "flow/Response.h"
#include "script/Script.h"
#include "questions/SliderTrial.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTEngineTables.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "model/ZTSchemaRegistry.h"
#include "input/SyntheticEvents.h"
#include "questions/survey/SurveyPage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

namespace zentrel {

namespace {

// Highest mouse-event number that prepareStimuliOrMouseEvents takes over; entries outside 0 to 20
// are skipped there.
constexpr int kMouseEventDragDrop = 20;

// Groups the devices whose entries parseValue reads by the same rules. The grouping serves parsing
// only: prepare, matchesBase and the responder's methods switch on the device code itself.
enum DeviceGroup {
    GroupKeys,       // com, keyboard, lpt, lptdata, xid
    GroupJoystick,
    GroupLikert,
    GroupSlider,
    GroupPointer,    // mouse, mousekey, touchscreen
    GroupStimuli,    // dragdrop, eyetracker, mouseover
    GroupTextAnswers,// openended, speech
    GroupPages,      // instruct, surveypage
    GroupVoice,      // voicekey, voicerecord
    GroupNone,       // surveyitem
};

// The parse rules of each input-device code, in code order.
const DeviceGroup kDeviceGroups[kInputDeviceCount] = {
    GroupKeys,        // com
    GroupStimuli,     // dragdrop
    GroupStimuli,     // eyetracker
    GroupPages,       // instruct
    GroupJoystick,    // joystick
    GroupKeys,        // keyboard
    GroupLikert,      // likert
    GroupKeys,        // lpt
    GroupKeys,        // lptdata
    GroupPointer,     // mouse
    GroupPointer,     // mousekey
    GroupStimuli,     // mouseover
    GroupTextAnswers, // openended
    GroupSlider,      // slidertrial
    GroupTextAnswers, // speech
    GroupNone,        // surveyitem
    GroupPages,       // surveypage
    GroupPointer,     // touchscreen
    GroupVoice,       // voicekey
    GroupVoice,       // voicerecord
    GroupKeys,        // xid
};

// The word is matched in any letter case, and '*' is its short form. parseValue asks only about
// unquoted text, so a quoted "anyresponse" can still be an ordinary answer.
bool isAnyResponseWord(const QString &text)
{
    return text.compare(QLatin1String("anyresponse"), Qt::CaseInsensitive) == 0 || text == QLatin1String("*");
}

// Empty text, the word itself, 0 and an empty pair of quotes all mean no response. A literal 0 is
// therefore taken as the no-response flag before anything tries to read it as a number.
bool isNoResponseWord(const QString &text)
{
    return text.isEmpty() || text.compare(QLatin1String("noresponse"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0") || text == QLatin1String("\"\"");
}

// A base-10 integer as written, '-' allowed in front.
bool readDecimal(const QString &text, qint64 &n)
{
    bool ok = false;
    // The whole text must be a number: 12 passes, 12a and 1.5 fail, and so does a value that does
    // not fit in 64 bits.
    n = text.toLongLong(&ok, 10);
    return ok;
}

const QMouseEvent *asMouseEvent(const QEvent *event) { return dynamic_cast<const QMouseEvent *>(event); }

// The element's schema type decides, not its C++ class.
bool isVisualElement(const Element *element)
{
    return element && ZTSchemaRegistry::isVisualStimulusType(element->type());
}

// Both tests are needed: the registry must call the element's type visual, and the object must
// really derive from VisualStimulus. Null, a bag that is no element, or a failed test gives null,
// so callers need to check only the result.
VisualStimulus *visualStimulusOf(PropertyBag *bag)
{
    auto *element = dynamic_cast<Element *>(bag);
    return isVisualElement(element) ? dynamic_cast<VisualStimulus *>(bag) : nullptr;
}

// Casts across to the PropertyBag side of the object to reach the name; a null stimulus, or one
// that is no PropertyBag, gives a null string.
QString nameOf(const VisualStimulus *stimulus)
{
    const auto *bag = dynamic_cast<const PropertyBag *>(stimulus);
    return bag ? bag->name() : QString();
}

// The trial's frame stimuli that can be pointed at: visual ones with a valid rectangle.
QList<VisualStimulus *> pointableFrameStimuli(const Trial *trial)
{
    // The list is rebuilt on each call. baseChoiceCount takes its size and
    // anyStimulusResponseEvent indexes it, so both rely on getting the same stimuli in the same
    // order.
    QList<VisualStimulus *> result;
    if (!trial)
        return result;
    QList<Stimulus *> stimuli;
    trial->collectStimuli(stimuli, Trial::StimulusScope::Frames);
    for (Stimulus *stimulus : qAsConst(stimuli)) {
        auto *bag = dynamic_cast<PropertyBag *>(stimulus);
        // An object that is also a PropertyBag has to pass the registry test of visualStimulusOf;
        // one that is not is judged by its class alone.
        VisualStimulus *visual = bag ? visualStimulusOf(bag) : dynamic_cast<VisualStimulus *>(stimulus);
        if (visual && visual->screenRect().isValid())
            result.append(visual);
    }
    return result;
}

// The monitor under a global point and the point on it; -1 without a display or monitor.
int monitorOfGlobalPoint(const QPoint &global, QPoint &local)
{
    // There may be no display, hence the check; callers treat a negative monitor as a miss.
    GraphicsBase *display = GraphicsBase::existingInstance();
    return display ? display->monitorAtGlobalPoint(global, local) : -1;
}

bool anyContains(const QList<VisualStimulus *> &stimuli, const QPoint &point, int monitor)
{
    for (const VisualStimulus *stimulus : stimuli) {
        if (stimulus && stimulus->containsPoint(point, monitor))
            return true;
    }
    return false;
}

// The number of points of a likert trial; 0 for any other trial.
int likertPointCount(Trial *trial)
{
    if (!trial || trial->type() != IT_LIKERT)
        return 0;
    // The count is read by property name. If the property cannot be read the count is 0, and then
    // no point passes the range tests that use it.
    ScriptValue points;
    return trial->getPropertyByName(QStringLiteral("numpoints"), points) ? points.toInt() : 0;
}

// The defaults form an empty range, maximum -1 below minimum 0, so valid() is false until
// sliderRangeOf fills it in. The ends are 64-bit, which keeps maximum minus minimum from
// overflowing for 32-bit values.
struct SliderRange {
    qint64 minimum = 0;
    qint64 maximum = -1;
    qint64 increment = 1;
    bool valid() const { return maximum >= minimum; }
    // The automatic responder's choices: the steps between the ends.
    int steps() const { return valid() ? int(qMin<qint64>((maximum - minimum) / increment, 1 << 30)) : 0; }
};

// The range of a slider trial; empty for any other trial.
SliderRange sliderRangeOf(Trial *trial)
{
    SliderRange range;
    auto *slider = dynamic_cast<SliderTrial *>(trial);
    if (!slider)
        return range;
    range.minimum = slider->minimumValue();
    range.maximum = slider->maximumValue();
    // An increment of 0 or less becomes 1, because steps() divides by it.
    range.increment = qMax(1, slider->incrementValue());
    return range;
}

// Both ends belong to the range. For a trial that is no slider the default range is invalid, so no
// value passes.
bool inSliderRange(Trial *trial, qint64 v)
{
    const SliderRange range = sliderRangeOf(trial);
    return range.valid() && v >= range.minimum && v <= range.maximum;
}

// A spoken answer as the recogniser gives it: trimmed, lower-cased, single spaces.
QString spokenForm(const QString &text)
{
    QString spoken = text.trimmed().toLower();
    // One replace pass can leave a pair behind, so it repeats: three blanks become two, then one.
    // Only blanks are merged; a tab inside the text stays.
    while (spoken.contains(QLatin1String("  ")))
        spoken.replace(QLatin1String("  "), QLatin1String(" "));
    return spoken;
}

// Whether an entry is a bare list name: each evaluation gives the item the list selects.
bool readsListSelection(const ScriptExpression &entry)
{
    // The tree may be null, and the kind is tested before the root's value is read as a selector.
    // A list used inside a larger expression does not count, because the root is then another kind
    // of node.
    const ExpressionNode *root = entry.tree();
    return root && root->kind() == ExpressionNode::SelectorReference
        && dynamic_cast<const List *>(root->value().toSelector());
}

// The texts of an element's items: a stimulus's, an item element's or a list's item values;
// false for any other element.
bool appendItemTexts(PropertyBag *element, QStringList &texts)
{
    // The casts are tried in this order and the first that fits decides. True means that the
    // element is of a kind that holds items, even if none could be read and texts gained nothing.
    // On false, ValidResponseValues::prepareTextAnswers takes the element's own text instead.
    if (auto *stimulus = dynamic_cast<Stimulus *>(element)) {
        for (int i = 0; i < stimulus->itemCount(); ++i) {
            QString text;
            // An item that cannot be read is skipped, so fewer texts than itemCount may be added.
            if (stimulus->item(i, text))
                texts << text;
        }
        return true;
    }
    if (auto *item = dynamic_cast<Item *>(element)) {
        for (int i = 0; i < item->itemCount(); ++i) {
            QString text;
            if (item->getItem(i, text))
                texts << text;
        }
        return true;
    }
    if (auto *list = dynamic_cast<List *>(element)) {
        for (int i = 0; i < list->itemCount(); ++i) {
            ScriptValue value;
            if (list->item(i, value))
                texts << value.followed().toString();
        }
        return true;
    }
    return false;
}

// The automatic responder's drop on a stimulus: a press and release on it, for which a drag from
// a source is made when the answer is delivered, the trial's frames staged by then. The trial
// records the drop when it lands: one that never does (a late response, nothing to drag) leaves
// no source and target in the data.
QEvent *dropOnStimulus(VisualStimulus *target) { return new DragDropMonkeyEvent(nullptr, target); }


} // namespace

// ---- Mouse-event numbers ----

QEvent *keyEventForScanCode(int scanCode)
{
    return new QKeyEvent(QEvent::KeyPress, mapKeyCode(scanCode), Qt::NoModifier,
                         ZTKey::syntheticNativeScanCode(scanCode), 0, 0, scanCodeToText(scanCode));
}

// The kind is carried as the first value of a ZTEvent, not in a QMouseEvent.
QEvent *mouseEventForKind(int kind)
{
    return new ZTEvent(IN_MOUSE, quint64(kind), qint64(0));
}

// Maps an event to its mouse-event number, or -1 when it has none. Each button owns three numbers
// in a row from its base, for double-click, press and release: a right-button release is 8 + 2 =
// 10. Numbers 6 and 7, between the middle and right buttons, are move and wheel and need no
// button. _mouseEventTable is looked up by these numbers, so changing a base here alone would
// break matching.
int mouseMessageIndex(const QEvent *event)
{
    if (!event)
        return -1;
    // A real wheel event is no QMouseEvent, so it has to be caught before the cast below turns it
    // away.
    if (event->type() == QEvent::Wheel && dynamic_cast<const QWheelEvent *>(event))
        return 7;
    const QMouseEvent *mouse = asMouseEvent(event);
    if (!mouse)
        return -1;
    // Rows: double-click, press, release, in mouse-event number order per button.
    int base = -1;
    switch (mouse->button()) {
    case Qt::LeftButton: base = 0; break;
    case Qt::MiddleButton: base = 3; break;
    case Qt::RightButton: base = 8; break;
    case Qt::XButton1: base = 11; break;
    case Qt::XButton2: base = 14; break;
    // Leaves press, release and double-click without a number, while move and wheel still get
    // theirs below.
    case Qt::NoButton: base = -1; break;
    default: base = 17; break;
    }
    switch (mouse->type()) {
    // The automatic responder's synthetic wheel is a QMouseEvent of the wheel type.
    case QEvent::Wheel:
        return 7;
    case QEvent::MouseMove:
    case QEvent::MouseTrackingChange:
        return 6;
    case QEvent::MouseButtonDblClick:
        return base < 0 ? -1 : base;
    case QEvent::MouseButtonPress:
        return base < 0 ? -1 : base + 1;
    case QEvent::MouseButtonRelease:
        return base < 0 ? -1 : base + 2;
    default:
        return -1;
    }
}

// ---- ResponseValues ----

ResponseValues::ResponseValues(PropertyBag *owner) : _owner(owner)
{
    if (Script *script = Script::current())
        script->registerResponseValues(this);
}

// Delegates first, so the copy is registered like any other set and keeps its own owner. The
// prepared tables are copied along with the entries, so the copy can match as the source does. The
// trial, the stimuli and the selector list are shared with the source, not duplicated.
ResponseValues::ResponseValues(PropertyBag *owner, const ResponseValues &other) : ResponseValues(owner)
{
    _device = other._device;
    _valueKind = other._valueKind;
    _keys = other._keys;
    _releaseChars = other._releaseChars;
    _pressChars = other._pressChars;
    _mouseEvents = other._mouseEvents;
    _noResponseAccepted = other._noResponseAccepted;
    _anyResponseAccepted = other._anyResponseAccepted;
    std::copy(std::begin(other._pressTable), std::end(other._pressTable), std::begin(_pressTable));
    std::copy(std::begin(other._releaseTable), std::end(other._releaseTable), std::begin(_releaseTable));
    std::copy(std::begin(other._joystickTable), std::end(other._joystickTable), std::begin(_joystickTable));
    std::copy(std::begin(other._mouseEventTable), std::end(other._mouseEventTable), std::begin(_mouseEventTable));
    _hasScanCodes = other._hasScanCodes;
    _sliderValues = other._sliderValues;
    _stimuli = other._stimuli;
    _texts = other._texts;
    _entries = other._entries;
    _selector = other._selector;
    _device = other._device;
    _trial = other._trial;
}

ResponseValues::~ResponseValues() = default;

// The owner carries the report; a set without one drops the message silently.
void ResponseValues::reportEntryError(int code, const QString &entry)
{
    if (_owner)
        _owner->reportScriptError(code, entry);
}

// Stores the expression only if it parses. A false result leaves _entries unchanged, so the caller
// is free to try another reading of the text or to report it.
bool ResponseValues::appendExpression(const QString &text)
{
    ScriptExpression expression;
    if (!expression.parse(_owner, text))
        return false;
    _entries.append(expression);
    return true;
}

// Stores a finished expression without looking at it. Unlike parseValue it sets neither _device
// nor _valueKind, so the set's value kind stays what it was.
bool ResponseValues::appendEntry(const ScriptExpression &expression)
{
    _entries.append(expression);
    return true;
}

// Only turns flags on: a mode adds to what the entries accept, and a mode not named here changes
// nothing.
void ResponseValues::applyResponseMode(int mode)
{
    if (mode == RM_ANYKEY || mode == RM_ANYRESPONSE)
        _anyResponseAccepted = true;
    else if (mode == RM_NORESPONSE)
        _noResponseAccepted = true;
}

// Sorts one written entry into a flag or an expression and notes the set's value kind. True means
// that the entry was dealt with, even if that meant reporting an error for it. False comes only
// from a device that is out of range or takes no entries, and parseResponseList then reports a
// syntax error.
bool ResponseValues::parseValue(const QString &text, int device)
{
    // The range test also protects the kDeviceGroups lookups below.
    if (device < 0 || device >= kInputDeviceCount || device == IN_SURVEYITEM)
        return false;
    // Until the run prepares the set, its entries count as choices of the device they were read for.
    _device = device;
    // A lone quote mark is only one character long and does not count as quoted text.
    const bool quoted = text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    const QString inner = quoted ? text.mid(1, text.size() - 2) : text;
    // An empty pair of quotes stands for no response on every device.
    if (quoted && inner.isEmpty()) {
        // For the groups not named here the kind depends on what an entry names, and this one
        // names nothing, so the kind is left alone.
        const DeviceGroup group = kDeviceGroups[device];
        if (group == GroupKeys || group == GroupLikert || group == GroupSlider || group == GroupVoice)
            _valueKind = VK_CODES;
        else if (group == GroupStimuli)
            _valueKind = VK_STIMULI;
        _noResponseAccepted = true;
        return true;
    }
    Script *script = Script::current();
    // Quoted text is literal, so only a bare word is looked up as a stimulus name.
    Element *stimulus = !quoted && script ? script->findStimulus(text) : nullptr;
    // True when the word was consumed as a flag. No expression is stored for it, so such words do
    // not count among _entries; pickResponse adds no response as a choice of its own.
    const auto acceptSpecialWord = [&]() {
        if (quoted)
            return false;
        if (isAnyResponseWord(text)) {
            _anyResponseAccepted = true;
            return true;
        }
        if (isNoResponseWord(text)) {
            _noResponseAccepted = true;
            return true;
        }
        return false;
    };
    // True when the text is an integer, even if it ends in a report and not as an entry. The range
    // is signed because a minus sign means a key release: -57 is stored and later lands in
    // _releaseTable[57], while 300 is reported to the owner. Slider entries pass false, as they
    // are positions on a scale and not table codes.
    const auto appendInteger = [&](bool rangeChecked) {
        qint64 n = 0;
        if (!readDecimal(text, n))
            return false;
        if (n == 0)
            _noResponseAccepted = true;
        else if (rangeChecked && (n < -255 || n > 255) && _owner)
            _owner->reportErrorNumbers3(ErrIntegerOutOfRange, n, 0, 255);
        else
            appendConstant(ScriptValue(n));
        return true;
    };

    switch (kDeviceGroups[device]) {
    case GroupKeys:
        _valueKind = VK_CODES;
        if (quoted) {
            // Accepts one character, or a minus sign and a character for its release, such as "a"
            // and "-a". The sign is resolved only in prepareKeysAndCodes.
            if (inner.size() == 1 || (inner.size() == 2 && inner.at(0) == QLatin1Char('-')))
                appendConstant(ScriptValue(inner));
            else
                reportEntryError(ErrNotValidSetting, text);
            return true;
        }
        if (acceptSpecialWord() || appendInteger(true))
            return true;
        // Anything else has to be an expression, whose value is first read when a trial is
        // prepared.
        if (!appendExpression(text))
            reportEntryError(ErrNotValidSetting, text);
        return true;
    case GroupJoystick: {
        if (acceptSpecialWord())
            return true;
        // Quoted text skips the lookup of input names and goes on as an expression. Code 0 means
        // no response and only sets the flag; a negative code means that the text names no input.
        const int code = quoted ? -1 : joystickResponseCode(text);
        if (code >= 0) {
            _valueKind = VK_CODES;
            if (code == 0)
                _noResponseAccepted = true;
            else
                appendConstant(ScriptValue(qint64(code)));
            return true;
        }
        if (!appendExpression(text))
            reportEntryError(ErrInvalidSyntax, text);
        return true;
    }
    case GroupLikert:
    case GroupSlider:
        _valueKind = VK_CODES;
        if (acceptSpecialWord())
            return true;
        // The expression is tried first here, unlike for keys. appendInteger sees only what the
        // parser refused, and it checks the range for likert but not for a slider.
        if (appendExpression(text))
            return true;
        if (!appendInteger(kDeviceGroups[device] == GroupLikert))
            reportEntryError(ErrNotValidSetting, text);
        return true;
    case GroupPointer:
        if (acceptSpecialWord())
            return true;
        // A stimulus name wins over a mouse-event name. A stimulus that is not visual is reported
        // and ends the entry; it is not tried as an expression.
        if (stimulus) {
            if (isVisualElement(stimulus)) {
                appendConstant(ScriptValue(static_cast<PropertyBag *>(stimulus)));
                _valueKind = VK_STIMULI;
            } else if (_owner) {
                _owner->reportErrorText(
                    QStringLiteral("'%1' is not a valid setting. Only a visual stimulus may be specified.").arg(text));
            }
            return true;
        }
        if (!quoted) {
            // The word's position in the keyword table is stored as the event number, so
            // mouseEventNames has to keep the numbering that mouseMessageIndex returns.
            const int event = keywordIndex(text, KeywordTable{mouseEventNames, kMouseEventCount});
            if (event >= 0) {
                _valueKind = VK_CODES;
                appendConstant(ScriptValue(qint64(event)));
                return true;
            }
        }
        // An expression on a pointing device is expected to give a stimulus or the name of one,
        // which prepareStimuliOrMouseEvents then looks up.
        _valueKind = VK_STIMULI;
        if (!appendExpression(text))
            reportEntryError(ErrNotValidSetting, text);
        return true;
    case GroupStimuli:
        _valueKind = VK_STIMULI;
        if (acceptSpecialWord())
            return true;
        if (stimulus) {
            if (isVisualElement(stimulus))
                appendConstant(ScriptValue(static_cast<PropertyBag *>(stimulus)));
            else
                reportEntryError(ErrNotValidSetting, text);
            return true;
        }
        if (!appendExpression(text))
            reportEntryError(ErrNotValidSetting, text);
        return true;
    case GroupTextAnswers:
    case GroupPages:
        if (quoted) {
            // Only a quoted entry marks the set as texts; a bare expression leaves the kind open.
            appendConstant(ScriptValue(inner));
            _valueKind = VK_TEXTS;
            return true;
        }
        if (acceptSpecialWord())
            return true;
        // Instruct and survey pages skip this test, so a stimulus name is parsed there as an
        // expression.
        if (kDeviceGroups[device] == GroupTextAnswers && stimulus) {
            if (isVisualElement(stimulus)) {
                appendConstant(ScriptValue(static_cast<PropertyBag *>(stimulus)));
            } else if (_owner) {
                _owner->reportErrorText(
                    QStringLiteral("'%1' is not a valid setting. Only a visual stimulus may be specified.").arg(text));
            }
            return true;
        }
        if (!appendExpression(text))
            reportEntryError(kDeviceGroups[device] == GroupPages ? ErrInvalidSyntax : ErrNotValidSetting, text);
        return true;
    case GroupVoice:
        _valueKind = VK_CODES;
        // A voice response carries no value to compare, so only the two special words are
        // accepted.
        if (!acceptSpecialWord())
            reportEntryError(ErrNotValidSetting, text);
        return true;
    case GroupNone:
        break;
    }
    return false;
}

// ---- Preparation ----

bool ResponseValues::prepare(Trial *trial, int device)
{
    // Both are stored first, because the helpers below and later matching read them. Entries are
    // evaluated here and not at parse time, so a list or property gives the value it has now; a
    // new value reaches the tables only through another call. False means that an entry had no
    // usable value.
    _trial = trial;
    _device = device;
    switch (device) {
    case IN_COM:
    case IN_KEYBOARD:
    case IN_LIKERT:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return prepareKeysAndCodes();
    case IN_DRAGDROP:
    case IN_EYETRACKER:
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
        return prepareStimuliOrMouseEvents();
    case IN_JOYSTICK:
        return prepareJoystickInputs();
    case IN_OPENENDED:
    case IN_SPEECH:
        return prepareTextAnswers();
    case IN_SLIDERTRIAL:
        // Cleared first so that values of earlier trials do not pile up. Values are narrowed to
        // int, and matchesBase narrows the event's value in the same way before comparing.
        _sliderValues.clear();
        for (ScriptExpression &entry : _entries)
            _sliderValues.append(int(entry.evaluate().toInteger()));
        return true;
    case IN_SURVEYPAGE:
        _texts.clear();
        for (ScriptExpression &entry : _entries)
            _texts.append(entry.evaluate().toString());
        return true;
    default:
        return true;
    }
}

bool ResponseValues::prepareKeysAndCodes()
{
    // Everything from the last preparation is emptied first, since a code left in a table would
    // still match.
    _keys.clear();
    _pressChars.clear();
    _releaseChars.clear();
    std::fill(std::begin(_pressTable), std::end(_pressTable), 0);
    std::fill(std::begin(_releaseTable), std::end(_releaseTable), 0);
    _hasScanCodes = false;
    // A key listed for both press and release enters _keys once: 57 and -57 share the code 57.
    const auto addKey = [this](int code, bool character) {
        const ResponseKey key{quint16(code), character};
        if (!_keys.contains(key))
            _keys.append(key);
    };
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        // A non-empty text names a character and is finished here; what remains is treated as a
        // scan code.
        if (value.isString() && !value.toString().isEmpty()) {
            QChar character;
            bool press = true;
            value.toKeyChar(character, press);
            (press ? _pressChars : _releaseChars).append(character);
            addKey(character.unicode(), true);
            continue;
        }
        qint64 code = value.isString() ? value.toScanCode() : value.toInteger();
        if (code < -255 || code > 255) {
            if (!value.isString() && _owner) {
                _owner->report(QStringLiteral("Response value '%1' is invalid.").arg(value.toString()),
                               NotificationType::ExecutionError, ErrNone);
            }
            // -256 lies just outside the valid range and marks an unusable code, so that such
            // values share the report and the exit below.
            code = -256;
        }
        if (code == -256) {
            if (_owner)
                _owner->report(errorText(ErrIncorrectArguments).arg(entry.text()), NotificationType::ExecutionError,
                               ErrIncorrectArguments);
            return false;
        }
        // The sign picks the table and the absolute value the slot: -30 sets _releaseTable[30] and
        // 30 sets _pressTable[30]. The range test above keeps the index within 0 to 255.
        if (code < 0)
            _releaseTable[-code] = 1;
        else
            _pressTable[code] = 1;
        addKey(int(qAbs(code)), false);
        // Lets matchesKeyEvent skip the scan-code lookup for sets that hold characters only.
        _hasScanCodes = true;
    }
    return true;
}

bool ResponseValues::prepareStimuliOrMouseEvents()
{
    // When any response is allowed, the trial's own frame stimuli replace the listed ones as
    // targets, so that matchesStimulusHit has something to test. The entries are not evaluated in
    // that case.
    if (acceptsAnyResponse()) {
        if (_trial && valueKind() == VK_STIMULI)
            _stimuli = pointableFrameStimuli(_trial);
        return true;
    }
    if (_entries.isEmpty())
        return true;
    const int kind = valueKind();
    if (kind == VK_STIMULI) {
        _stimuli.clear();
        Script *script = Script::current();
        for (ScriptExpression &entry : _entries) {
            // The value may be the stimulus itself or its name. One entry that gives no visual
            // stimulus fails the whole preparation, with the stimuli found before it left in
            // _stimuli.
            const ScriptValue value = entry.evaluate().followed();
            VisualStimulus *stimulus = nullptr;
            if (value.kind() == SV_ELEMENT)
                stimulus = visualStimulusOf(value.toElement());
            else if (value.isString() && script)
                stimulus = visualStimulusOf(script->findStimulus(value.toString()));
            if (!stimulus) {
                if (_owner)
                    _owner->report(errorText(ErrNotValidSetting).arg(entry.text()), NotificationType::ExecutionError,
                                   ErrNotValidSetting);
                return false;
            }
            _stimuli.append(stimulus);
        }
        return true;
    }
    if (kind == VK_CODES) {
        std::fill(std::begin(_mouseEventTable), std::end(_mouseEventTable), 0);
        _mouseEvents.clear();
        for (ScriptExpression &entry : _entries) {
            const qint64 n = entry.evaluate().toInteger();
            // A number outside 0 to 20 is skipped without a report and never reaches the table
            // index below. A number listed twice stays twice in _mouseEvents.
            if (n < 0 || n > kMouseEventDragDrop)
                continue;
            _mouseEvents.append(int(n));
            _mouseEventTable[n] = 1;
        }
        return true;
    }
    // There are entries but no known kind, so they can be read neither as stimuli nor as event
    // numbers.
    return false;
}

bool ResponseValues::prepareJoystickInputs()
{
    std::fill(std::begin(_joystickTable), std::end(_joystickTable), 0);
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        // Text is looked up among the input names; a number is the input's own index. Inputs are 1
        // to 27. A 0 passes the range test but leaves the table unchanged, and a name that is not
        // known gives a negative code and fails the preparation.
        const qint64 n = value.isString() ? joystickResponseCode(value.toString()) : value.toInteger();
        if (n < 0 || n > 27) {
            if (_owner)
                _owner->report(errorText(ErrIncorrectArguments).arg(entry.text()), NotificationType::ExecutionError,
                               ErrIncorrectArguments);
            return false;
        }
        // An input named by text stands for itself; a number for its truth.
        if (n > 0 && (value.isString() || value.toBool()))
            _joystickTable[n] = 1;
    }
    return true;
}

// True even when nothing was added: a value whose text is null passes without an entry. Callers
// therefore compare the size of _texts before and after, and touch last() only if it grew.
bool ResponseValues::appendPlainText(const ScriptValue &value, const ScriptExpression &entry)
{
    switch (value.kind()) {
    case SV_INTEGER:
    case SV_REAL:
    case SV_SELECTOR:
    case SV_PROPERTY:
    case SV_FUNCTION:
    case SV_STRING: {
        const QString text = value.toString();
        if (!text.isNull())
            _texts.append(text);
        return true;
    }
    default:
        if (Script *script = Script::current()) {
            script->setCurrentElement(dynamic_cast<Element *>(static_cast<PropertyBag *>(_trial)));
            script->setCurrentAttributeName(attributeName());
        }
        if (_owner)
            _owner->report(errorText(ErrNotValidSetting).arg(entry.text()), NotificationType::ExecutionError,
                           ErrNotValidSetting);
        return false;
    }
}

// Only speech answers are brought to spoken form; for other devices letter case and blanks stay as
// written.
void ResponseValues::normaliseSpeechText(QString &text) const
{
    if (_device == IN_SPEECH)
        text = spokenForm(text);
}

// ---- Matching ----

bool ResponseValues::matchesPortValue(const QEvent *event) const
{
    // The upper bound is tested before the lookup, since a larger value would read past
    // _pressTable. The release table is not consulted for ports.
    const ZTEvent *z = ZTEvent::from(event);
    return z && z->wParam() <= 255 && _pressTable[z->wParam()];
}

// Scan codes are tried first, then the character the key gives; either is enough. Press and
// release have separate tables and character lists, so an entry for a press is not met by the
// release of the same key.
bool ResponseValues::matchesKeyEvent(const QEvent *event) const
{
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto *key = dynamic_cast<const QKeyEvent *>(event);
    if (!key)
        return false;
    const bool press = key->type() == QEvent::KeyPress;
    if (_hasScanCodes) {
        const int code = keyEventToScanCode(key);
        if (press ? pressTableHas(code) : releaseTableHas(code))
            return true;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    // The event's character is upper-cased and the lists are searched as they stand, so a letter
    // has to be stored in upper case to be found.
    const QChar first = text.at(0).toUpper();
    return press ? _pressChars.contains(first) : _releaseChars.contains(first);
}

bool ResponseValues::matchesStimulusHit(const QEvent *event) const
{
    const QMouseEvent *mouse = asMouseEvent(event);
    if (!mouse)
        return false;
    // A click counts when the button goes down, so a release never matches. Movement counts for
    // mouseover alone, where reaching the stimulus is the answer.
    const QEvent::Type type = mouse->type();
    const bool hitType = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || (type == QEvent::MouseMove && _device == IN_MOUSEOVER);
    if (!hitType)
        return false;
    QPoint local;
    // Stimuli are tested with a point local to a monitor, so the global position is converted
    // first; a point on no monitor is a miss.
    const int monitor = monitorOfGlobalPoint(mouse->screenPos().toPoint(), local);
    return monitor >= 0 && anyContains(_stimuli, local, monitor);
}

bool ResponseValues::matchesDrop(const QEvent *event) const
{
    if (const QMouseEvent *mouse = asMouseEvent(event)) {
        // Press and release are told apart because a release may answer on a drop target, while a
        // press there may not.
        const bool press = mouse->type() == QEvent::MouseButtonPress;
        if (!press && mouse->type() != QEvent::MouseButtonRelease)
            return false;
        QPoint local;
        const int monitor = monitorOfGlobalPoint(mouse->screenPos().toPoint(), local);
        if (monitor < 0)
            return false;
        // A press on a drag source begins a drag and one on a drop target waits for a drop:
        // neither is an answer by itself.
        const GraphicsBase *display = GraphicsBase::existingInstance();
        // Tested for press and release alike, so letting go over a drag source gives no answer
        // either.
        if (display && display->dropSourceAt(local, monitor))
            return false;
        return std::any_of(_stimuli.cbegin(), _stimuli.cend(), [&](const VisualStimulus *stimulus) {
            return stimulus && stimulus->containsPoint(local, monitor)
                && !(press && _trial && _trial->isDropTarget(stimulus));
        });
    }
    const ZTEvent *z = ZTEvent::from(event);
    if (!z || z->subType() != WM_DRAGDROP)
        return false;
    // The drop event carries the stimulus's address as a number. It has to be stored as a Stimulus
    // pointer: with several base classes, an address taken through another base can differ, and
    // the cast back would be wrong. The drop counts only if the target is both in _stimuli and a
    // drop target of the trial.
    auto *target = dynamic_cast<VisualStimulus *>(reinterpret_cast<Stimulus *>(quintptr(z->wParam())));
    return target && _stimuli.contains(target) && _trial && _trial->isDropTarget(target);
}

// Tests this set alone, without a linked correct set; both versions of matches build on it. Null
// is settled before anything else, so an any-response set does not accept silence unless no
// response is allowed too. With the any-response flag set, every event passes, whatever the
// device.
bool ResponseValues::matchesBase(const QEvent *event)
{
    if (!event)
        return _noResponseAccepted;
    if (_anyResponseAccepted)
        return true;
    const ZTEvent *z = ZTEvent::from(event);
    switch (_device) {
    case IN_COM:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return matchesPortValue(event);
    case IN_KEYBOARD:
        return matchesKeyEvent(event);
    case IN_LIKERT: {
        if (!_trial || !z)
            return false;
        // The event counts points from 0 and the entries count from 1: the value 2 is the third
        // point and looks up _pressTable[3].
        const quint64 v = z->wParam();
        return v < quint64(likertPointCount(_trial)) && pressTableHas(int(v + 1));
    }
    case IN_JOYSTICK:
        // The bounds are tested first because they guard the table index.
        return z && z->wParam() >= 1 && z->wParam() <= 27 && _joystickTable[z->wParam()];
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        return z && z->wParam() != 0;
    case IN_EYETRACKER: {
        const GazeSample *sample = z ? z->gazeSample() : nullptr;
        const Script *script = Script::current();
        EyeTrackerEngine *tracker = script ? script->eyeTrackerElement() : nullptr;
        return sample && tracker && tracker->gazeInStimuli(_stimuli, *sample);
    }
    case IN_INSTRUCT:
    case IN_SURVEYITEM:
        return true;
    case IN_DRAGDROP:
        return matchesDrop(event);
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_TOUCHSCREEN:
        if (!dynamic_cast<const QInputEvent *>(event))
            return false;
        // With event names, the kind of mouse action is compared and the pointer's place ignored;
        // otherwise the place on a stimulus decides.
        if (valueKind() == VK_CODES)
            return mouseEventTableHas(mouseMessageIndex(event));
        return matchesStimulusHit(event);
    case IN_MOUSEOVER:
        return matchesStimulusHit(event);
    case IN_OPENENDED:
    case IN_SPEECH:
    case IN_SURVEYPAGE:
        if (!z || (_device == IN_SURVEYPAGE && valueKind() != VK_TEXTS))
            return false;
        // Letter case is ignored here but blanks have to agree, which is why normaliseSpeechText
        // also reduces runs of blanks.
        for (const QString &text : _texts) {
            if (text.compare(z->text(), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    case IN_SLIDERTRIAL:
        // The value crosses the event as unsigned and is cast back to signed, so a slider position
        // of -5 survives the trip.
        return _trial && z && inSliderRange(_trial, qint64(z->wParam()))
            && _sliderValues.contains(qint32(qint64(z->wParam())));
    default:
        return false;
    }
}

bool ResponseValues::matches(const QEvent *event) { return matchesBase(event); }

// Decides what still counts when any response is accepted: the event has to fit the device and its
// range. ValidResponseValues::matches relies on it, whereas matchesBase accepts any event at once.
bool ResponseValues::isAnyResponseEvent(const QEvent *event)
{
    const ZTEvent *z = ZTEvent::from(event);
    switch (_device) {
    case IN_COM:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return z && z->wParam() < 256;
    case IN_JOYSTICK:
        return z && z->wParam() < 28;
    case IN_KEYBOARD:
        // Only a press counts; otherwise letting go of a key that was already held down would
        // answer the trial.
        return event && event->type() == QEvent::KeyPress && dynamic_cast<const QKeyEvent *>(event);
    case IN_LIKERT:
        return z && z->wParam() < quint64(likertPointCount(_trial));
    case IN_MOUSE:
    case IN_MOUSEKEY:
        // Moves and the wheel are left out, since otherwise the slightest movement would count as
        // a response.
        if (valueKind() == VK_CODES) {
            const QMouseEvent *mouse = asMouseEvent(event);
            return mouse
                && (mouse->type() == QEvent::MouseButtonPress || mouse->type() == QEvent::MouseButtonRelease
                    || mouse->type() == QEvent::MouseButtonDblClick);
        }
        return matchesStimulusHit(event);
    case IN_DRAGDROP:
        // Any drop on a target of the trial; a press on a source or a target answers nothing.
        return matchesDrop(event);
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
        return matchesStimulusHit(event);
    case IN_SLIDERTRIAL:
        return z && inSliderRange(_trial, qint64(z->wParam()));
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        return z && z->wParam() != 0;
    default:
        return true;
    }
}

// ---- Hit queries ----

bool ResponseValues::stimulusAtGlobalPoint(const QPoint &point, QString &name)
{
    QPoint local;
    const int monitor = monitorOfGlobalPoint(point, local);
    return monitor >= 0 && stimulusAtPoint(local, name, monitor);
}

bool ResponseValues::stimulusAtPoint(const QPoint &point, QString &name, int monitor)
{
    // Listed stimuli are searched first, in list order, and the first hit gives the name. When
    // nothing is hit, name keeps its old value.
    for (const VisualStimulus *stimulus : qAsConst(_stimuli)) {
        if (stimulus && stimulus->containsPoint(point, monitor)) {
            name = nameOf(stimulus);
            return true;
        }
    }
    if (acceptsAnyResponse()) {
        const QList<VisualStimulus *> frameStimuli = pointableFrameStimuli(_trial);
        for (const VisualStimulus *stimulus : frameStimuli) {
            if (stimulus->containsPoint(point, monitor)) {
                name = nameOf(stimulus);
                return true;
            }
        }
    }
    return false;
}

// ---- Empty, kind, counts ----

bool ResponseValues::isEmpty() const
{
    // Instruct pages and survey items can be answered without any entries, so they are never
    // empty.
    if (_device == IN_INSTRUCT || _device == IN_SURVEYITEM)
        return false;
    return _entries.isEmpty() && !_noResponseAccepted && !_anyResponseAccepted;
}

int ResponseValues::valueKind() const { return _valueKind; }

bool ResponseValues::acceptsAnyResponse() const { return _anyResponseAccepted; }

// pickResponse draws a number below this count and hands it to responseEvent, so both have to
// agree on what a choice means for each device. The caller passes anyResponse in, which lets
// ValidResponseValues decide it together with its linked set.
int ResponseValues::baseChoiceCount(bool anyResponse) const
{
    const int entries = _entries.size();
    switch (_device) {
    case IN_COM:
    case IN_KEYBOARD:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        // The 256 codes include choice 0, which anyResponseEvent sends as 1; the 28 joystick
        // choices below work the same way.
        return anyResponse ? 256 : entries;
    case IN_JOYSTICK:
        return anyResponse ? 28 : entries;
    case IN_LIKERT:
        return anyResponse ? likertPointCount(_trial) : entries;
    case IN_MOUSE:
    case IN_TOUCHSCREEN:
        if (!anyResponse)
            return entries;
        return valueKind() == VK_CODES ? kMouseEventCount : pointableFrameStimuli(_trial).size();
    case IN_MOUSEKEY:
        return anyResponse ? kMouseEventCount : entries;
    case IN_DRAGDROP:
    case IN_EYETRACKER:
    case IN_MOUSEOVER:
        return anyResponse ? pointableFrameStimuli(_trial).size() : entries;
    case IN_OPENENDED:
    case IN_SPEECH:
    case IN_SURVEYPAGE:
        return anyResponse ? 1 : entries;
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        // One choice in either mode, as there is no value to choose between.
        return 1;
    case IN_SLIDERTRIAL:
        return anyResponse ? sliderRangeOf(_trial).steps() : entries;
    case IN_SURVEYITEM: {
        // Next, and back where the page offers it.
        const auto *page = dynamic_cast<const survey::SurveyPage *>(_trial);
        // Agrees with fixedDeviceEvent, which takes 0 and 1 as the navigation choices. A trial
        // that is no survey page offers none.
        return page ? (page->isBackEnabled() ? 2 : 1) : 0;
    }
    case IN_INSTRUCT:
        return anyResponse ? 0 : entries;
    default:
        return 0;
    }
}

int ResponseValues::choiceCount() const { return baseChoiceCount(acceptsAnyResponse()); }

// ---- ValidResponseValues ----

ValidResponseValues::ValidResponseValues(PropertyBag *owner) : ResponseValues(owner) {}

// Copies this set's entries and tables but only points to the same correct set, or to none if
// withLink is false. With the link, a later change to the correct set shows through both copies.
ValidResponseValues::ValidResponseValues(PropertyBag *owner, const ValidResponseValues &other, bool withLink)
    : ResponseValues(owner, other), _correctValues(withLink ? other._correctValues : nullptr)
{
}

// Either set can open the trial to any response; asking only this set's flag would miss a correct
// set that accepts everything.
bool ValidResponseValues::acceptsAnyResponse() const
{
    return _anyResponseAccepted || (_correctValues && _correctValues->acceptsAnyResponse());
}

// With any response allowed the entries are not compared, and isAnyResponseEvent alone decides.
// Otherwise the linked set is asked last, which makes a correct answer valid even if it is not
// listed here. For a null event only this set's own no-response flag counts.
bool ValidResponseValues::matches(const QEvent *event)
{
    if (!event)
        return _noResponseAccepted;
    if (acceptsAnyResponse())
        return isAnyResponseEvent(event);
    if (matchesBase(event))
        return true;
    return _correctValues && !_correctValues->isEmpty() && _correctValues->matches(event);
}

bool ValidResponseValues::isEmpty() const
{
    return ResponseValues::isEmpty() && (!_correctValues || _correctValues->isEmpty());
}

// This set's own kind comes first, then that of the linked set, so a trial that lists only correct
// responses is read by their kind. With neither, a mouse is taken to point at stimuli.
int ValidResponseValues::valueKind() const
{
    if (_valueKind != VK_NONE)
        return _valueKind;
    if (_correctValues && !_correctValues->isEmpty())
        return _correctValues->valueKind();
    return _device == IN_MOUSE ? VK_STIMULI : VK_NONE;
}

// Counts this set's choices first and turns to the linked set only if there are none. Some devices
// have choices even without entries: a likert trial then offers its points and a slider its steps.
int ValidResponseValues::choiceCount() const
{
    int count = 0;
    if (acceptsAnyResponse()) {
        count = baseChoiceCount(true);
    } else {
        const int entries = _entries.size();
        switch (_device) {
        case IN_LIKERT:
            count = entries > 0 ? entries : likertPointCount(_trial);
            break;
        case IN_SLIDERTRIAL:
            count = entries > 0 ? entries : sliderRangeOf(_trial).steps();
            break;
        case IN_OPENENDED:
        case IN_SPEECH:
            if (valueKind() == VK_STIMULI) {
                // Each stimulus counts with all its items, not as one choice.
                for (const VisualStimulus *stimulus : _stimuli)
                    count += stimulus ? stimulus->itemCount() : 0;
            } else if (valueKind() == VK_TEXTS) {
                count = _texts.size();
            } else {
                count = baseChoiceCount(false);
            }
            break;
        default:
            count = baseChoiceCount(false);
            break;
        }
    }
    // A count of 0 stands if both sets are empty or if no response is accepted here. In the
    // remaining case the choices have to come from the linked set.
    if (isEmpty() || count > 0 || _noResponseAccepted)
        return count;
    return _correctValues ? _correctValues->choiceCount() : 0;
}

bool ValidResponseValues::stimulusAtGlobalPoint(const QPoint &point, QString &name)
{
    QPoint local;
    const int monitor = monitorOfGlobalPoint(point, local);
    return monitor >= 0 && stimulusAtPoint(local, name, monitor);
}

// This set's stimulus gives the name where stimuli overlap; the linked set is asked only after a
// miss.
bool ValidResponseValues::stimulusAtPoint(const QPoint &point, QString &name, int monitor)
{
    return ResponseValues::stimulusAtPoint(point, name, monitor)
        || (_correctValues && _correctValues->stimulusAtPoint(point, name, monitor));
}

// All or nothing: the linked set's keys are returned only when this set has none, unlike
// mouseEventList, which merges both.
QList<ResponseKey> ValidResponseValues::keyList() const
{
    if (!_keys.isEmpty() || !_correctValues)
        return _keys;
    return _correctValues->keyList();
}

QList<int> ValidResponseValues::mouseEventList() const
{
    // Starts with this set's events and adds those of the linked set that are missing: 1, 2 with
    // 2, 8 gives 1, 2, 8.
    QList<int> events = _mouseEvents;
    if (_correctValues) {
        for (int event : _correctValues->mouseEventList()) {
            if (!events.contains(event))
                events.append(event);
        }
    }
    return events;
}

// Rebuilds the accepted texts from the entries. A plain value gives at most one text, a named
// element one for each readable item. Only texts that come from a list's selection or from an
// element's items are put into spoken form; those written out directly are kept as typed.
bool ValidResponseValues::prepareTextAnswers()
{
    _texts.clear();
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        if (value.kind() != SV_ELEMENT) {
            const int before = _texts.size();
            if (!appendPlainText(value, entry))
                return false;
            if (readsListSelection(entry) && _texts.size() > before)
                normaliseSpeechText(_texts.last());
            continue;
        }
        PropertyBag *element = value.toElement();
        // A missing element is reported but does not stop the others, whereas a value of an
        // unsuitable kind above fails the whole preparation.
        if (!element) {
            if (_owner)
                _owner->report(errorText(ErrNotValidSetting).arg(value.toString()), NotificationType::ExecutionError,
                               ErrNotValidSetting);
            continue;
        }
        // An element named as such stands for all its items: any of them is a valid answer.
        QStringList taken;
        if (!appendItemTexts(element, taken)) {
            // An element of a kind without items is answered by the text of its value.
            _texts << value.toString();
            continue;
        }
        for (QString &text : taken) {
            normaliseSpeechText(text);
            _texts << text;
        }
    }
    return true;
}

// ---- CorrectResponseValues ----

bool CorrectResponseValues::prepareTextAnswers()
{
    // Texts of an earlier run are dropped first. The item that a list or stimulus selects can
    // change between runs, and an old text left here would keep accepting a past answer.
    _texts.clear();
    for (ScriptExpression &entry : _entries) {
        // A bare list name gives the one item the list selects for this run.
        const ScriptValue value = entry.evaluate().followed();
        if (value.kind() != SV_ELEMENT) {
            const int before = _texts.size();
            if (!appendPlainText(value, entry))
                return false;
            if (readsListSelection(entry) && _texts.size() > before)
                normaliseSpeechText(_texts.last());
            continue;
        }
        // Of an element only a stimulus's current item is one answer; a list or an item
        // element as a whole is none.
        auto *stimulus = dynamic_cast<Stimulus *>(value.toElement());
        // The entry is reported, but the remaining ones are still read and the result stays true.
        if (!stimulus) {
            if (Script *script = Script::current()) {
                script->setCurrentElement(dynamic_cast<Element *>(static_cast<PropertyBag *>(_trial)));
                script->setCurrentAttributeName(attributeName());
            }
            if (_owner)
                _owner->report(errorText(ErrNotValidSetting).arg(entry.text()), NotificationType::ExecutionError,
                               ErrNotValidSetting);
            continue;
        }
        QString text;
        // A stimulus that has no current item adds nothing, and this is not reported.
        if (stimulus->currentItem(text)) {
            normaliseSpeechText(text);
            _texts << text;
        }
    }
    return true;
}

// ---- Attribute readers ----

bool parseResponseList(Element *owner, const QString &value, ResponseValues *set, int device)
{
    const QString text = trimBlanks(value);
    // A value in brackets is a list of expressions, stored as they are without the device rules of
    // parseValue. If the list does not parse, nothing is stored.
    if (text.startsWith(QLatin1Char('['))) {
        QList<ScriptExpression> expressions;
        if (!parseBracketedValueList(owner, text, expressions))
            return false;
        for (const ScriptExpression &expression : qAsConst(expressions))
            set->appendEntry(expression);
        return true;
    }
    // The shared word-list reader also refuses what follows the ')', such as a misspelt
    // command that became part of this value.
    QStringList entries;
    if (!parseWordList(owner, text, entries))
        return false;
    for (const QString &entry : qAsConst(entries)) {
        // parseValue refuses only because of the device. A faulty entry has already been reported
        // by parseValue itself and does not stop the loop.
        if (!set->parseValue(trimBlanks(entry), device)) {
            owner->reportScriptError(ErrInvalidSyntax, entry);
            return false;
        }
    }
    return true;
}

bool parseCorrectResponse(Element *owner, const QString &value, ValidResponseValues *&valid,
                          CorrectResponseValues *&correct, int device)
{
    // Each call makes a new correct set, but valid is created only if missing, so that entries it
    // already holds are kept. The link is set before parsing, so both pointers are set and joined
    // even when the result is false.
    correct = new CorrectResponseValues(owner);
    if (!valid)
        valid = new ValidResponseValues(owner);
    valid->setCorrectValues(correct);
    return parseResponseList(owner, value, correct, device);
}

// ---- The automatic responder's choice ----

namespace {

bool isPortDevice(int device)
{
    return device == IN_COM || device == IN_LPT || device == IN_LPTDATA || device == IN_XID;
}

QEvent *deviceEvent(int device, quint64 first, qint64 second)
{
    return new ZTEvent(InputDeviceKind(device), first, second);
}

QEvent *deviceTextEvent(int device, quint64 first, const QString &text)
{
    return new ZTEvent(InputDeviceKind(device), first, text);
}

// The n-th (0-based) set entry of a table, -1 when fewer are set.
int nthSetEntry(const quint8 *table, int size, int n)
{
    // n is lowered only at set entries, because && skips the decrement for the others. With slots
    // 3 and 7 set, n = 1 passes 3 and returns 7. A negative n finds nothing and gives -1.
    for (int i = 0; i < size; ++i) {
        if (table[i] && n-- == 0)
            return i;
    }
    return -1;
}

int speechEventIdOf(Trial *trial)
{
    Response *settings = trial ? trial->responseSettings() : nullptr;
    // No trial, or one without response settings, gives the id 38.
    return settings ? settings->speechEventId() : 38;
}

QPoint centreOf(const QRect &r)
{
    // QRect's right() is left plus width minus 1, hence the + 1: left 10 and right 14 mean a width
    // of 5, and x = 10 + 5 / 2 = 12.
    return QPoint(r.left() + (r.right() - r.left() + 1) / 2, r.top() + (r.bottom() - r.top() + 1) / 2);
}

bool isUsable(const ResponseValues *set) { return set && !set->isEmpty(); }

} // namespace

// Draws one of the set's choices and builds its event. No response counts as one more choice,
// always the last: three entries and no response give n = 4, and drawing 3 returns null. Null can
// also mean that there was nothing to choose from or that no event could be built.
QEvent *ResponseValues::pickResponse()
{
    int n = choiceCount();
    if (_entries.isEmpty() && _noResponseAccepted)
        return nullptr;
    // Nothing to choose from. If the trial has valid-response expressions, the method goes on even
    // with n = 0 and then uses choice 0.
    if (n == 0 && isEmpty() && !(_trial && _trial->hasValidResponseExpressions()))
        return nullptr;
    // The list is made on first use and kept, so later draws go on with the same selector instead
    // of starting afresh.
    if (!_selector) {
        PropertyBag *owner = _trial ? static_cast<PropertyBag *>(_trial) : _owner;
        _selector = new List(owner, QStringLiteral("responseselector"), true);
        _selector->setSelectionMode(Counter::Replace);
        _selector->setSelectionRate(Selector::RateAlways);
    }
    if (_noResponseAccepted)
        ++n;
    int choice = 0;
    if (n >= 1) {
        // The list holds the choice numbers 0 to n - 1. It is refilled only when n has changed, so
        // repeated draws leave it alone.
        if (_selector->itemCount() != n)
            _selector->setItemRange(0, n - 1);
        const ScriptValue *selected = _selector->select(false);
        choice = selected ? int(selected->toInteger()) : 0;
    }
    if (_noResponseAccepted && choice == n - 1)
        return nullptr;
    return responseEvent(choice);
}

// Reads a choice as a position in four stretches laid end to end: press characters, release
// characters, press codes, release codes. With two press characters, one release character and the
// press codes 30 and 48, choice 4 gives k = 1 and so code 48.
QEvent *ResponseValues::listedKeyEvent(int choice) const
{
    if (choice < 0)
        return nullptr;
    const bool port = isPortDevice(_device);
    const int characters = _pressChars.size() + _releaseChars.size();
    if (choice < characters) {
        const bool press = choice < _pressChars.size();
        const QChar character = press ? _pressChars.at(choice) : _releaseChars.at(choice - _pressChars.size());
        // A port hears bytes, never keys: the listed value goes out as the device's byte.
        if (port)
            return deviceEvent(_device, character.unicode() & 0xFF, 0);
        return makeKeyEventForChar(character, press);
    }
    const int pressCount = int(std::count_if(std::begin(_pressTable), std::end(_pressTable), [](quint8 v) { return v; }));
    const int releaseCount =
        int(std::count_if(std::begin(_releaseTable), std::end(_releaseTable), [](quint8 v) { return v; }));
    const int codes = pressCount + releaseCount;
    if (codes == 0)
        return nullptr;
    // The remainder is needed because a table holds a repeated code once: the entries 30 and 30
    // make two choices but one code, and choice 1 wraps round to it.
    const int k = (choice - characters) % codes;
    const bool press = k < pressCount;
    const int code = press ? nthSetEntry(_pressTable, 256, k) : nthSetEntry(_releaseTable, 256, k - pressCount);
    if (port)
        return deviceEvent(_device, quint64(code), 0);
    return makeKeyEventForScanCode(code, press);
}

// Covers devices whose event does not depend on the listed entries. responseEvent and
// anyResponseEvent both end here for devices they do not handle themselves.
QEvent *ResponseValues::fixedDeviceEvent(int choice) const
{
    switch (_device) {
    case IN_SURVEYITEM:
        return choice == 0 || choice == 1 ? makeSurveyNavigationEvent(choice, _trial) : nullptr;
    case IN_VOICEKEY:
        return deviceEvent(_device, 1, 2);
    case IN_VOICERECORD:
        // A monkey run records nothing, so the event names no recording file.
        return deviceEvent(_device, 1, 2);
    default:
        return nullptr;
    }
}

// Turns a choice number into a new event for the device, reading the tables that prepare filled.
// Sets that accept any response go to anyResponseEvent, where a choice means something else. Null
// means that the choice has no event.
QEvent *ResponseValues::responseEvent(int choice)
{
    if (acceptsAnyResponse())
        return anyResponseEvent(choice);
    if (choice < 0)
        return nullptr;
    switch (_device) {
    case IN_COM:
    case IN_KEYBOARD:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return listedKeyEvent(choice);
    case IN_INSTRUCT:
        return deviceEvent(_device, quint64(choice), 0);
    case IN_JOYSTICK: {
        // The search starts at slot 1, so its result is one less than the input number. With
        // inputs 2 and 5 set, choice 1 gives n = 4 and input 5 is sent.
        const int n = nthSetEntry(_joystickTable + 1, 27, choice);
        return n < 0 ? nullptr : deviceEvent(_device, quint64(n + 1), 0);
    }
    case IN_LIKERT: {
        // Entries count points from 1 and events from 0, so point 3 goes out as 2, which
        // matchesBase reverses. The test n < 1 covers both a missing entry and slot 0, which is no
        // point.
        const int n = nthSetEntry(_pressTable, 256, choice);
        return n < 1 ? nullptr : deviceEvent(_device, quint64(n - 1), 0);
    }
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_TOUCHSCREEN:
        if (valueKind() == VK_STIMULI)
            return stimulusResponseEvent(choice);
        if (valueKind() == VK_CODES) {
            if (choice >= _mouseEvents.size())
                return nullptr;
            GraphicsBase *display = GraphicsBase::existingInstance();
            const int width = display ? display->canvasWidth(0) : 0;
            const int height = display ? display->canvasHeight(0) : 0;
            RandomGenerator generator;
            // Matching by event name ignores the place, so a random point on monitor 0 will do.
            const QPoint point(int(generator.uniformBelow(width)), int(generator.uniformBelow(height)));
            return makeMouseEvent(_mouseEvents.at(choice), point, 0);
        }
        return nullptr;
    case IN_DRAGDROP:
    case IN_EYETRACKER:
    case IN_MOUSEOVER:
        return stimulusResponseEvent(choice);
    case IN_OPENENDED:
        // A choice beyond the prepared texts still gives an answer, with an empty text.
        return deviceTextEvent(_device, 0, choice < _texts.size() ? _texts.at(choice) : QString());
    case IN_SLIDERTRIAL:
        // The value goes through qint64 so that a negative position keeps its sign when it is read
        // back.
        if (choice < _sliderValues.size())
            return deviceEvent(_device, quint64(qint64(_sliderValues.at(choice))), 0);
        return inSliderRange(_trial, qint64(choice) + 1) ? deviceEvent(_device, quint64(qint64(choice) + 1), 0)
                                                         : nullptr;
    case IN_SPEECH:
        return deviceTextEvent(_device, quint64(speechEventIdOf(_trial)),
                               choice < _texts.size() ? _texts.at(choice) : QString());
    case IN_SURVEYPAGE:
        return deviceTextEvent(_device, 0, QString());
    default:
        return fixedDeviceEvent(choice);
    }
}

// The counterpart of responseEvent for sets that accept anything: a choice runs over the device's
// whole range and not over the entries.
QEvent *ResponseValues::anyResponseEvent(int choice)
{
    if (choice < 0)
        return nullptr;
    // Port, key and joystick codes start at 1 here, so choice 0 is sent as 1. Likert uses the
    // choice itself, because its events count points from 0.
    const int b = choice == 0 ? 1 : choice;
    switch (_device) {
    case IN_COM:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return choice <= 255 ? deviceEvent(_device, quint64(b), 0) : nullptr;
    case IN_KEYBOARD:
        return choice <= 255 ? makeKeyEventForScanCode(b, true) : nullptr;
    case IN_JOYSTICK:
        return choice <= 27 ? deviceEvent(_device, quint64(b), 0) : nullptr;
    case IN_LIKERT:
        return choice < likertPointCount(_trial) ? deviceEvent(_device, quint64(choice), 0) : nullptr;
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_TOUCHSCREEN:
        // Mouse keys name mouse messages only: they never point at stimuli.
        if (valueKind() == VK_CODES || _device == IN_MOUSEKEY) {
            if (choice > 20)
                return nullptr;
            // A move or a wheel is no answer a participant gives: a double-click stands in.
            const int index = choice == 6 || choice == 7 ? 0 : choice;
            return makeMouseEvent(index, QPoint(0, 0), 0);
        }
        return anyStimulusResponseEvent(choice);
    case IN_DRAGDROP:
    case IN_EYETRACKER:
    case IN_MOUSEOVER:
        return anyStimulusResponseEvent(choice);
    case IN_OPENENDED:
    case IN_SURVEYPAGE:
        return deviceTextEvent(_device, 0, QString());
    case IN_SLIDERTRIAL: {
        const SliderRange range = sliderRangeOf(_trial);
        // A choice is a step from the minimum: the minimum plus the choice alone would give
        // values between the slider's positions, which no participant can give.
        const qint64 v = range.minimum + qint64(choice) * range.increment;
        // For 10 to 50 by 10, choice 3 gives 10 + 3 * 10 = 40. The sum is taken in 64 bits, so a
        // large choice does not overflow an int, and a value above the maximum gives null.
        return range.valid() && v <= range.maximum ? deviceEvent(_device, quint64(v), 0) : nullptr;
    }
    case IN_SPEECH:
        return deviceTextEvent(_device, quint64(speechEventIdOf(_trial)), QString());
    case IN_INSTRUCT:
        return nullptr;
    default:
        return fixedDeviceEvent(choice);
    }
}

QEvent *ResponseValues::stimulusResponseEvent(int choice)
{
    QList<VisualStimulus *> candidates;
    for (VisualStimulus *stimulus : qAsConst(_stimuli)) {
        // A stimulus with animations stays a candidate even while it has no valid rectangle.
        if (stimulus && (stimulus->screenRect().isValid() || stimulus->hasAnimations()))
            candidates.append(stimulus);
    }
    if (candidates.isEmpty()) {
        const PropertyBag *named = _trial ? static_cast<const PropertyBag *>(_trial) : _owner;
        postErrorText(QStringLiteral("Monkey response failed for %1: No non-empty response stimuli are available to "
                                     "select for a mouse response.")
                          .arg(named ? named->qualifiedName() : QString()));
        return nullptr;
    }
    // Filtering can leave fewer candidates than there were choices, so the number wraps: choice 4
    // with three candidates takes index 1.
    VisualStimulus *stimulus = candidates.at(qAbs(choice) % candidates.size());
    QPoint point;
    stimulus->randomPoint(point);
    const int monitor = stimulus->monitor();
    switch (_device) {
    case IN_DRAGDROP:
        return dropOnStimulus(stimulus);
    case IN_EYETRACKER:
        return makeEyeSampleEvent(point, monitor);
    case IN_MOUSE:
    case IN_TOUCHSCREEN:
        // 1 is a left-button press in the numbering of mouseMessageIndex, and 6 below is a move,
        // which matchesStimulusHit accepts for mouseover only.
        return makeMouseEvent(1, point, monitor);
    case IN_MOUSEOVER:
        return makeMouseEvent(6, point, monitor);
    default:
        return nullptr;
    }
}

// The choice indexes the frame stimuli directly and does not wrap: baseChoiceCount takes its count
// from the same list, so a number beyond it is refused. The event lands on the stimulus's centre,
// not on a random point.
QEvent *ResponseValues::anyStimulusResponseEvent(int choice)
{
    const QList<VisualStimulus *> frameStimuli = pointableFrameStimuli(_trial);
    if (choice < 0 || choice >= frameStimuli.size())
        return nullptr;
    VisualStimulus *stimulus = frameStimuli.at(choice);
    // A click would answer no drop trial: the drop is made as for a listed target.
    if (_device == IN_DRAGDROP)
        return dropOnStimulus(stimulus);
    const QPoint centre = centreOf(stimulus->screenRect());
    if (_device == IN_EYETRACKER)
        return makeEyeSampleEvent(centre, stimulus->monitor());
    // Mouseover gets a press here as well; matchesStimulusHit accepts a press for that device too.
    return makeMouseEvent(1, centre, stimulus->monitor());
}

// Looks for an answer that is valid but not correct. Without any correct responses every valid one
// will do. If each valid choice is also correct, a correct one is drawn instead, so the responder
// is not left without a choice.
QEvent *ValidResponseValues::pickIncorrectResponse()
{
    CorrectResponseValues *correct = _correctValues;
    if (!correct || correct->isEmpty())
        return pickResponse();
    // The base version is called on purpose: this class's own isEmpty also looks at the linked
    // set, which is known not to be empty here, and so would never be true.
    if (ResponseValues::isEmpty())
        return correct->pickResponse();
    // If everything is correct, nothing can be wrong, so this is tested before this set's own
    // any-response flag.
    if (correct->acceptsAnyResponse())
        return correct->pickResponse();
    // The draw then covers the device's whole range and may hit a correct answer by chance.
    if (_anyResponseAccepted)
        return pickResponse();
    QList<ScriptValue> correctValues;
    // Evaluated values are compared and not the written entries, so two entries written
    // differently but equal in value count as the same answer.
    for (const ScriptExpression &entry : correct->entries())
        correctValues.append(const_cast<ScriptExpression &>(entry).evaluate().followed());
    QList<int> candidates;
    for (int i = 0; i < _entries.size(); ++i) {
        const ScriptValue value = _entries[i].evaluate().followed();
        const bool listed = std::any_of(correctValues.cbegin(), correctValues.cend(),
                                        [&value](const ScriptValue &c) { return value.equals(c); });
        if (!listed && !candidates.contains(i))
            candidates.append(i);
    }
    // Giving no response is one more wrong choice, if this set accepts it and the correct set does
    // not. With two candidates m is then 3, and h = 2 lies past the list and returns null.
    const int m = candidates.size() + (_noResponseAccepted && !correct->acceptsNoResponse() ? 1 : 0);
    if (m == 0)
        return correct->pickResponse();
    const int h = int(_random.uniform(0, m - 1));
    if (h >= candidates.size())
        return nullptr;
    return responseEvent(candidates.at(h));
}

// A set meant for the responder overrides the others, even when it is empty. Otherwise the set
// that suits wantCorrect is tried first, and the other one only if the first is missing or empty.
QEvent *chooseMonkeyResponse(ResponseValues *monkeySet, ValidResponseValues *valid, CorrectResponseValues *correct,
                             bool wantCorrect)
{
    if (monkeySet)
        return monkeySet->pickResponse();
    if (wantCorrect) {
        if (isUsable(correct))
            return correct->pickResponse();
        return isUsable(valid) ? valid->pickResponse() : nullptr;
    }
    if (!isUsable(valid))
        return isUsable(correct) ? correct->pickResponse() : nullptr;
    return valid->pickIncorrectResponse();
}

} // namespace zentrel
