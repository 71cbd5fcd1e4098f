/*
 * Reads the response lists of a trial, turns them into lookup tables for one input device, and
 * decides whether an event is an accepted response. Parsing stores expressions, constants, a value
 * kind and two flags for any and no response. The prepare() step then evaluates the entries into
 * key tables, mouse-event tables, stimuli or texts, and it must run before matches(), which reads
 * those tables and the trial and device recorded with them. A valid set may be linked to a correct
 * set, and then falls back on it for events, kind, keys and counts.
 */
#include "ResponseValues.h"

#include "AttributeReading.h"
#include "AttributeSyntax.h"
#include "Element.h"
#include "ErrorTable.h"
#include "GraphicsBase.h"
#include "Item.h"
#include "Script.h"
#include "Stimulus.h"
#include "Trial.h"
#include "VisualStimulus.h"
#include "ZTEngineTables.h"
#include "ZTEvent.h"
#include "ZTKey.h"
#include "ZTSchemaRegistry.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

namespace zentrel {

namespace {

constexpr int kMouseEventDragDrop = 20;

// Devices that share one set of parse rules. parseValue switches on the group, not on the device,
// so a new device code needs a row in kDeviceGroups at the index of its code.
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

bool isAnyResponseWord(const QString &text)
{
    return text.compare(QLatin1String("anyresponse"), Qt::CaseInsensitive) == 0 || text == QLatin1String("*");
}

bool isNoResponseWord(const QString &text)
{
    return text.isEmpty() || text.compare(QLatin1String("noresponse"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("0") || text == QLatin1String("\"\"");
}

// A base-10 integer as written, '-' allowed in front.
bool readDecimal(const QString &text, qint64 &n)
{
    bool ok = false;
    n = text.toLongLong(&ok, 10);
    return ok;
}

// The type is compared first because kType identifies the class, and the static_cast relies on
// that. Null gives null, so callers can test one result for both a missing and a foreign event.
const ZTEvent *asZTEvent(const QEvent *event)
{
    return event && event->type() == ZTEvent::kType ? static_cast<const ZTEvent *>(event) : nullptr;
}

const QMouseEvent *asMouseEvent(const QEvent *event) { return dynamic_cast<const QMouseEvent *>(event); }

bool isVisualElement(const Element *element)
{
    return element && ZTSchemaRegistry::isVisualStimulusType(element->type());
}

// Asks the schema first, then casts across from the element side to the stimulus side of the
// object. Null comes back for a null bag, a bag that is no element, and a type that is not visual.
VisualStimulus *visualStimulusOf(PropertyBag *bag)
{
    auto *element = dynamic_cast<Element *>(bag);
    return isVisualElement(element) ? dynamic_cast<VisualStimulus *>(bag) : nullptr;
}

QString nameOf(const VisualStimulus *stimulus)
{
    const auto *bag = dynamic_cast<const PropertyBag *>(stimulus);
    return bag ? bag->name() : QString();
}

// The trial's frame stimuli that can be pointed at.
// First form: every visual stimulus counts as having a valid rectangle until visual stimuli
// report their screen rectangle.
QList<VisualStimulus *> pointableFrameStimuli(const Trial *trial)
{
    QList<VisualStimulus *> result;
    if (!trial)
        return result;
    QList<Stimulus *> stimuli;
    trial->collectStimuli(stimuli, 1);
    for (Stimulus *stimulus : qAsConst(stimuli)) {
        auto *bag = dynamic_cast<PropertyBag *>(stimulus);
        if (VisualStimulus *visual = bag ? visualStimulusOf(bag) : dynamic_cast<VisualStimulus *>(stimulus))
            result.append(visual);
    }
    return result;
}

// The monitor under a global point and the point on it; -1 without a display or monitor.
int monitorOfGlobalPoint(const QPoint &global, QPoint &local)
{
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
    ScriptValue points;
    return trial->getPropertyByName(QStringLiteral("numpoints"), points) ? points.toInt() : 0;
}


} // namespace

// ---- Mouse-event numbers ----

int mouseMessageIndex(const QEvent *event)
{
    if (!event)
        return -1;
    // A wheel event is not a QMouseEvent, so it has to be caught before the cast below turns it
    // into -1.
    if (event->type() == QEvent::Wheel && dynamic_cast<const QWheelEvent *>(event))
        return 7;
    const QMouseEvent *mouse = asMouseEvent(event);
    if (!mouse)
        return -1;
    // Rows: double-click, press, release, in mouse-event number order per button.
    int base = -1;
    // Each button owns three consecutive numbers, and 6 and 7, between the middle and the right
    // button, belong to moves and the wheel. A right-button release is 8 + 2 = 10, a left
    // double-click 0.
    switch (mouse->button()) {
    case Qt::LeftButton: base = 0; break;
    case Qt::MiddleButton: base = 3; break;
    case Qt::RightButton: base = 8; break;
    case Qt::XButton1: base = 11; break;
    case Qt::XButton2: base = 14; break;
    case Qt::NoButton: base = -1; break;
    default: base = 17; break;
    }
    // Moves return 6 without a look at the base, since Qt reports NoButton for them; the other
    // types need a button and give -1 without one.
    switch (mouse->type()) {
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

// Delegates to the main constructor, so a copy is registered in its own right and keeps its own
// owner. The prepared tables, trial and device are copied along with the entries, so a copy of a
// prepared set can match at once; its stimulus pointers refer to the same objects as the source's.
ResponseValues::ResponseValues(PropertyBag *owner, const ResponseValues &other) : ResponseValues(owner)
{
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

void ResponseValues::reportEntryError(int code, const QString &entry)
{
    if (_owner)
        _owner->reportScriptError(code, entry);
}

// The text is parsed now but evaluated in prepare(), so a syntax error shows up while the list is
// read and a changing value is picked up at each preparation. Nothing is appended on failure.
bool ResponseValues::appendExpression(const QString &text)
{
    ScriptExpression expression;
    if (!expression.parse(_owner, text))
        return false;
    _entries.append(expression);
    return true;
}

bool ResponseValues::appendEntry(const ScriptExpression &expression)
{
    _entries.append(expression);
    return true;
}

// Modes add to what the list accepts: the flags are set and never cleared here, and a mode other
// than 0, 1 or 4 changes nothing.
void ResponseValues::applyResponseMode(int mode)
{
    if (mode == 0 || mode == 1)
        _anyResponseAccepted = true;
    else if (mode == 4)
        _noResponseAccepted = true;
}

// Reads one list entry by the rules of the device's group. The result says whether the entry was
// dealt with, not whether it was good: a reported error still returns true, so parseResponseList
// goes on to the next entry. False is left for a device code out of range and for survey items,
// which take no list.
bool ResponseValues::parseValue(const QString &text, int device)
{
    if (device < 0 || device >= kInputDeviceCount || device == IN_SURVEYITEM)
        return false;
    const bool quoted = text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    const QString inner = quoted ? text.mid(1, text.size() - 2) : text;
    // An empty pair of quotes stands for no response on every device.
    if (quoted && inner.isEmpty()) {
        // Only groups whose entries all share one kind set it here. Pointer, joystick, text and
        // page entries can differ in kind, so for them it is left as it was.
        const DeviceGroup group = kDeviceGroups[device];
        if (group == GroupKeys || group == GroupLikert || group == GroupSlider || group == GroupVoice)
            _valueKind = VK_CODES;
        else if (group == GroupStimuli)
            _valueKind = VK_STIMULI;
        _noResponseAccepted = true;
        return true;
    }
    Script *script = Script::current();
    Element *stimulus = !quoted && script ? script->findStimulus(text) : nullptr;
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
    // Zero means no response, so it sets the flag and is not appended. With the range check on and
    // an owner to tell, 256 or -300 is reported and dropped; codes down to -255 pass because
    // negative ones stand for key releases.
    const auto appendInteger = [&](bool rangeChecked) {
        qint64 n = 0;
        if (!readDecimal(text, n))
            return false;
        if (n == 0)
            _noResponseAccepted = true;
        else if (rangeChecked && (n < -255 || n > 255) && _owner)
            _owner->reportErrorNumbers3(7, n, 0, 255);
        else
            appendConstant(ScriptValue(n));
        return true;
    };

    switch (kDeviceGroups[device]) {
    case GroupKeys:
        _valueKind = VK_CODES;
        if (quoted) {
            // Accepts one character, or '-' with one character: "a" and "-a" pass, "ab" is
            // reported. The string is kept as written, and prepareKeysAndCodes later splits it
            // into the character and press or release.
            if (inner.size() == 1 || (inner.size() == 2 && inner.at(0) == QLatin1Char('-')))
                appendConstant(ScriptValue(inner));
            else
                reportEntryError(24, text);
            return true;
        }
        // The integer rule comes before the expression rule so that a plain number gets its range
        // check while the list is read; the value of any other expression is checked only when it
        // is prepared.
        if (acceptSpecialWord() || appendInteger(true))
            return true;
        if (!appendExpression(text))
            reportEntryError(24, text);
        return true;
    case GroupJoystick: {
        if (acceptSpecialWord())
            return true;
        const int code = quoted ? -1 : keywordIndex(text, KeywordTable{gamepadButtonNames, kGamepadButtonCount});
        if (code >= 0) {
            _valueKind = VK_CODES;
            if (code == 0)
                _noResponseAccepted = true;
            else
                appendConstant(ScriptValue(qint64(code)));
            return true;
        }
        if (!appendExpression(text))
            reportEntryError(25, text);
        return true;
    }
    case GroupLikert:
    case GroupSlider:
        _valueKind = VK_CODES;
        if (acceptSpecialWord())
            return true;
        if (appendExpression(text))
            return true;
        if (!appendInteger(kDeviceGroups[device] == GroupLikert))
            reportEntryError(24, text);
        return true;
    case GroupPointer:
        if (acceptSpecialWord())
            return true;
        // A stimulus name wins over a mouse-event name of the same spelling. A stimulus that is
        // not visual is reported and the entry ends there, so it is not tried as an event.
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
            const int event = keywordIndex(text, KeywordTable{mouseEventNames, kMouseEventCount});
            if (event >= 0) {
                _valueKind = VK_CODES;
                appendConstant(ScriptValue(qint64(event)));
                return true;
            }
        }
        // Whatever is left is taken as an expression that yields a stimulus. The kind tells
        // prepareStimuliOrMouseEvents to resolve its value to a stimulus and not to an event
        // number.
        _valueKind = VK_STIMULI;
        if (!appendExpression(text))
            reportEntryError(24, text);
        return true;
    case GroupStimuli:
        _valueKind = VK_STIMULI;
        if (acceptSpecialWord())
            return true;
        if (stimulus) {
            if (isVisualElement(stimulus))
                appendConstant(ScriptValue(static_cast<PropertyBag *>(stimulus)));
            else
                reportEntryError(24, text);
            return true;
        }
        if (!appendExpression(text))
            reportEntryError(24, text);
        return true;
    case GroupTextAnswers:
    case GroupPages:
        // Quoted text is handled first because quotes mark the answer itself on these devices;
        // "noresponse" in quotes is then an answer to match, not the special word.
        if (quoted) {
            appendConstant(ScriptValue(inner));
            _valueKind = VK_TEXTS;
            return true;
        }
        if (acceptSpecialWord())
            return true;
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
            reportEntryError(kDeviceGroups[device] == GroupPages ? 25 : 24, text);
        return true;
    case GroupVoice:
        _valueKind = VK_CODES;
        if (!acceptSpecialWord())
            reportEntryError(24, text);
        return true;
    case GroupNone:
        break;
    }
    return false;
}

// ---- Preparation ----

bool ResponseValues::prepare(Trial *trial, int device)
{
    // Stored before the switch because the steps below read them: the trial supplies frame
    // stimuli, and the device decides whether texts are normalised as speech.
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

// Sorts the entries into two tables by code and two lists by character, one each for press and
// release. A code of 57 sets _pressTable[57], -57 sets _releaseTable[57], and a nonempty string
// becomes a character. Everything is cleared first, so preparing again does not keep earlier
// answers. On false, the entries before the bad one remain in place.
bool ResponseValues::prepareKeysAndCodes()
{
    _keys.clear();
    _pressChars.clear();
    _releaseChars.clear();
    std::fill(std::begin(_pressTable), std::end(_pressTable), 0);
    std::fill(std::begin(_releaseTable), std::end(_releaseTable), 0);
    _hasScanCodes = false;
    // Callers pass the code without its sign, so 57 and -57 build the same key and it is listed
    // once; _keys tells which keys take part, not in which direction.
    const auto addKey = [this](int code, bool character) {
        const ResponseKey key{quint16(code), character};
        if (!_keys.contains(key))
            _keys.append(key);
    };
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        if (value.isString() && !value.toString().isEmpty()) {
            QChar character;
            bool press = true;
            value.toKeyChar(character, press);
            (press ? _pressChars : _releaseChars).append(character);
            addKey(character.unicode(), true);
            continue;
        }
        qint64 code = value.isString() ? value.toScanCode() : value.toInteger();
        // The bounds keep the table index within 0 to 255. Everything outside them is folded into
        // -256, which lies just beyond the valid range and leads to the one failure path below.
        if (code < -255 || code > 255) {
            if (!value.isString() && _owner) {
                _owner->report(QStringLiteral("Response value '%1' is invalid.").arg(value.toString()),
                               NotificationType::ExecutionError, 0);
            }
            code = -256;
        }
        if (code == -256) {
            if (_owner)
                _owner->report(errorText(3).arg(entry.text()), NotificationType::ExecutionError, 3);
            return false;
        }
        if (code < 0)
            _releaseTable[-code] = 1;
        else
            _pressTable[code] = 1;
        addKey(int(qAbs(code)), false);
        _hasScanCodes = true;
    }
    return true;
}

bool ResponseValues::prepareStimuliOrMouseEvents()
{
    // With any response accepted the listed entries no longer matter. For stimuli the candidates
    // become the trial's frame stimuli, and matchesStimulusHit later tests against exactly this
    // list.
    if (acceptsAnyResponse()) {
        if (_trial && valueKind() == VK_STIMULI)
            _stimuli = pointableFrameStimuli(_trial);
        return true;
    }
    // A set without entries, such as one that accepts only no response, succeeds. It must return
    // before the kind is tested, because a kind of VK_NONE fails at the end.
    if (_entries.isEmpty())
        return true;
    const int kind = valueKind();
    if (kind == VK_STIMULI) {
        _stimuli.clear();
        Script *script = Script::current();
        for (ScriptExpression &entry : _entries) {
            const ScriptValue value = entry.evaluate().followed();
            VisualStimulus *stimulus = nullptr;
            if (value.kind() == SV_ELEMENT)
                stimulus = visualStimulusOf(value.toElement());
            else if (value.isString() && script)
                stimulus = visualStimulusOf(script->findStimulus(value.toString()));
            if (!stimulus) {
                if (_owner)
                    _owner->report(errorText(24).arg(entry.text()), NotificationType::ExecutionError, 24);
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
            // Numbers outside 0 to 20 are passed over without an error, which also bounds the
            // table index: an entry of 21 has no effect, while 4 sets _mouseEventTable[4], a
            // middle-button press.
            if (n < 0 || n > kMouseEventDragDrop)
                continue;
            _mouseEvents.append(int(n));
            _mouseEventTable[n] = 1;
        }
        return true;
    }
    return false;
}

bool ResponseValues::prepareJoystickInputs()
{
    std::fill(std::begin(_joystickTable), std::end(_joystickTable), 0);
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        const qint64 n = value.isString()
            ? keywordIndex(value.toString(), KeywordTable{gamepadButtonNames, kGamepadButtonCount})
            : value.toInteger();
        if (n < 0 || n > 27) {
            if (_owner)
                _owner->report(errorText(3).arg(entry.text()), NotificationType::ExecutionError, 3);
            return false;
        }
        // An input named by text stands for itself; a number for its truth.
        if (n > 0 && (value.isString() || value.toBool()))
            _joystickTable[n] = 1;
    }
    return true;
}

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
            // The script's current element and attribute are set before the report, so they
            // already name the trial and the list when it is made.
            script->setCurrentElement(dynamic_cast<Element *>(static_cast<PropertyBag *>(_trial)));
            script->setCurrentAttributeName(attributeName());
        }
        if (_owner)
            _owner->report(errorText(24).arg(entry.text()), NotificationType::ExecutionError, 24);
        return false;
    }
}

// Speech answers are kept as lower-case words with single spaces, while other devices keep their
// text unchanged: "  Two   Words " becomes "two words".
void ResponseValues::normaliseSpeechText(QString &text) const
{
    if (_device != IN_SPEECH)
        return;
    text = text.trimmed().toLower();
    // One replace pass only halves a run of spaces, so it repeats: four spaces become two, then
    // one.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
}

// ---- Matching ----

bool ResponseValues::matchesPortValue(const QEvent *event) const
{
    const ZTEvent *z = asZTEvent(event);
    return z && z->wParam() <= 255 && _pressTable[z->wParam()];
}

// The scan code is tried first and the character second, so one list can mix codes and characters.
// Press events look only at press entries and release events only at release entries.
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
    // Only the first character counts, and it is compared in upper case, so a letter matches only
    // if the stored character is upper case too; whether it was typed with shift makes no
    // difference.
    const QChar first = text.at(0).toUpper();
    return press ? _pressChars.contains(first) : _releaseChars.contains(first);
}

// Tells whether a pointer event hits a prepared stimulus. Moves count for mouseover only;
// otherwise a press is needed, and a double-click counts as one because Qt sends it in place of
// the second press.
bool ResponseValues::matchesStimulusHit(const QEvent *event) const
{
    const QMouseEvent *mouse = asMouseEvent(event);
    if (!mouse)
        return false;
    const QEvent::Type type = mouse->type();
    const bool hitType = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || (type == QEvent::MouseMove && _device == IN_MOUSEOVER);
    if (!hitType)
        return false;
    QPoint local;
    const int monitor = monitorOfGlobalPoint(mouse->screenPos().toPoint(), local);
    return monitor >= 0 && anyContains(_stimuli, local, monitor);
}

bool ResponseValues::matchesDrop(const QEvent *event) const
{
    if (const QMouseEvent *mouse = asMouseEvent(event)) {
        if (mouse->type() != QEvent::MouseButtonPress && mouse->type() != QEvent::MouseButtonRelease)
            return false;
        QPoint local;
        const int monitor = monitorOfGlobalPoint(mouse->screenPos().toPoint(), local);
        if (monitor < 0)
            return false;
        // First form: drag sources under the point and the trial's drop targets are not told
        // apart until the display and the trial report them.
        return anyContains(_stimuli, local, monitor);
    }
    const ZTEvent *z = asZTEvent(event);
    if (!z || z->subType() != WM_DRAGDROP)
        return false;
    // First form: the trial's drop targets are not checked yet.
    const auto *dropped = reinterpret_cast<VisualStimulus *>(quintptr(z->wParam()));
    // The event parameter carries a stimulus address. It is only compared with the prepared list,
    // never dereferenced, so an address that is not listed is simply a miss. The const_cast is
    // needed because the list holds non-const pointers.
    return dropped && _stimuli.contains(const_cast<VisualStimulus *>(dropped));
}

// Tests this set alone, without the linked correct values. Null is handled first, so accepting any
// response does not by itself accept no response; after that the any-response flag takes whatever
// event comes, on each device.
bool ResponseValues::matchesBase(const QEvent *event)
{
    if (!event)
        return _noResponseAccepted;
    if (_anyResponseAccepted)
        return true;
    const ZTEvent *z = asZTEvent(event);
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
        // The event counts points from 0 while the list counts from 1: value 2 matches a listed 3.
        const quint64 v = z->wParam();
        return v <= quint64(likertPointCount(_trial)) && pressTableHas(int(v + 1));
    }
    case IN_JOYSTICK:
        return z && z->wParam() >= 1 && z->wParam() <= 27 && _joystickTable[z->wParam()];
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        return z && z->wParam() != 0;
    case IN_EYETRACKER:
        // First form: gaze samples are not tested against the stimuli until the eye-tracker
        // engine reports whether a sample lies inside them.
        return false;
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
        for (const QString &text : _texts) {
            if (text.compare(z->text(), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    // The parameter is read as a signed 32-bit value, so one whose low 32 bits are all ones
    // matches a listed -1.
    case IN_SLIDERTRIAL:
        // First form: the slider's minimum and maximum are not checked until slider trials
        // report them.
        return _trial && z && _sliderValues.contains(qint32(z->wParam()));
    default:
        return false;
    }
}

bool ResponseValues::matches(const QEvent *event) { return matchesBase(event); }

// Used when any response is accepted, to keep events that are no answer on the device from
// counting: a keyboard takes presses but not releases, and a mouse with event codes takes buttons
// but not moves. Devices without a rule of their own, such as open-ended answers, take whatever
// comes.
bool ResponseValues::isAnyResponseEvent(const QEvent *event)
{
    const ZTEvent *z = asZTEvent(event);
    switch (_device) {
    case IN_COM:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
        return z && z->wParam() < 256;
    case IN_JOYSTICK:
        return z && z->wParam() < 28;
    case IN_KEYBOARD:
        return event && event->type() == QEvent::KeyPress && dynamic_cast<const QKeyEvent *>(event);
    case IN_LIKERT:
        return z && z->wParam() < quint64(likertPointCount(_trial));
    case IN_MOUSE:
    case IN_MOUSEKEY:
        if (valueKind() == VK_CODES) {
            const QMouseEvent *mouse = asMouseEvent(event);
            return mouse
                && (mouse->type() == QEvent::MouseButtonPress || mouse->type() == QEvent::MouseButtonRelease
                    || mouse->type() == QEvent::MouseButtonDblClick);
        }
        return matchesStimulusHit(event);
    case IN_DRAGDROP:
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
        return matchesStimulusHit(event);
    case IN_SLIDERTRIAL:
        // First form: any value counts until slider trials report their range.
        return z != nullptr;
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
    // Prepared stimuli are searched first, in list order, and the first hit gives the name, so the
    // earlier entry wins where stimuli overlap.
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
    // These two devices accept an event without a list, so a set without entries must not pass for
    // empty.
    if (_device == IN_INSTRUCT || _device == IN_SURVEYITEM)
        return false;
    return _entries.isEmpty() && !_noResponseAccepted && !_anyResponseAccepted;
}

int ResponseValues::valueKind() const { return _valueKind; }

bool ResponseValues::acceptsAnyResponse() const { return _anyResponseAccepted; }

// Counts with the flag passed in, not with this set's own, so that ValidResponseValues can include
// the linked set's flag. For a keyboard, three listed keys give 3, while accepting any key gives
// 256.
int ResponseValues::baseChoiceCount(bool anyResponse) const
{
    const int entries = _entries.size();
    switch (_device) {
    case IN_COM:
    case IN_KEYBOARD:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_XID:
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
    // One choice whatever is listed, since the match does not depend on the entries.
    case IN_VOICERECORD:
        return 1;
    case IN_SLIDERTRIAL:
        // First form: a slider that accepts any value offers no choice until slider trials
        // report their range and increment.
        return anyResponse ? 0 : entries;
    case IN_SURVEYITEM:
        // First form: going back is not offered until survey pages report it.
        return _trial && _trial->type() == IT_SURVEYPAGE ? 1 : 0;
    case IN_INSTRUCT:
        return anyResponse ? 0 : entries;
    default:
        return 0;
    }
}

int ResponseValues::choiceCount() const { return baseChoiceCount(acceptsAnyResponse()); }

// ---- ValidResponseValues ----

ValidResponseValues::ValidResponseValues(PropertyBag *owner) : ResponseValues(owner) {}

ValidResponseValues::ValidResponseValues(PropertyBag *owner, const ValidResponseValues &other, bool withLink)
    : ResponseValues(owner, other), _correctValues(withLink ? other._correctValues : nullptr)
{
}

bool ValidResponseValues::acceptsAnyResponse() const
{
    return _anyResponseAccepted || (_correctValues && _correctValues->acceptsAnyResponse());
}

// The order matters. Null is settled by this set's own flag. Any response goes to the device test
// before matchesBase, which would take whatever event comes once this set's flag is on. An event
// that this set does not match is then tried against the linked set.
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

int ValidResponseValues::valueKind() const
{
    // The own kind comes first, then the linked set's, so a trial that lists only correct
    // responses is prepared the way they are. A mouse with neither falls back on stimuli, so
    // clicks are tested against stimuli and not event codes.
    if (_valueKind != VK_NONE)
        return _valueKind;
    if (_correctValues && !_correctValues->isEmpty())
        return _correctValues->valueKind();
    return _device == IN_MOUSE ? VK_STIMULI : VK_NONE;
}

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
        case IN_OPENENDED:
        case IN_SPEECH:
            if (valueKind() == VK_STIMULI) {
                // Each item of a stimulus is a possible answer: stimuli of 3 and 4 items give 7.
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
    // The linked set is asked only when this set adds nothing of its own. With an empty valid list
    // and three correct keys, count is 0, isEmpty() is false because of the link, and the result
    // is 3. If this set's no-response flag is on, the result stays 0.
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

bool ValidResponseValues::stimulusAtPoint(const QPoint &point, QString &name, int monitor)
{
    return ResponseValues::stimulusAtPoint(point, name, monitor)
        || (_correctValues && _correctValues->stimulusAtPoint(point, name, monitor));
}

QList<ResponseKey> ValidResponseValues::keyList() const
{
    if (!_keys.isEmpty() || !_correctValues)
        return _keys;
    return _correctValues->keyList();
}

QList<int> ValidResponseValues::mouseEventList() const
{
    // Own events come first and duplicates are left out: 1, 4 with a linked 4, 9 give 1, 4, 9.
    QList<int> events = _mouseEvents;
    if (_correctValues) {
        for (int event : _correctValues->mouseEventList()) {
            if (!events.contains(event))
                events.append(event);
        }
    }
    return events;
}

// The items of a listed stimulus or item element become accepted texts, while a plain value gives
// one text. A value of an unsuitable kind ends the preparation with false; an element value that
// holds no element is only reported and skipped.
bool ValidResponseValues::prepareTextAnswers()
{
    _texts.clear();
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        if (value.kind() != SV_ELEMENT) {
            if (!appendPlainText(value, entry))
                return false;
            continue;
        }
        PropertyBag *element = value.toElement();
        if (!element) {
            if (_owner)
                _owner->report(errorText(24).arg(value.toString()), NotificationType::ExecutionError, 24);
            continue;
        }
        QStringList taken;
        bool fromItems = true;
        if (auto *stimulus = dynamic_cast<Stimulus *>(element)) {
            for (int i = 0; i < stimulus->itemCount(); ++i) {
                QString text;
                if (stimulus->item(i, text))
                    taken << text;
            }
        } else if (auto *item = dynamic_cast<Item *>(element)) {
            for (int i = 0; i < item->itemCount(); ++i) {
                QString text;
                if (item->getItem(i, text))
                    taken << text;
            }
        } else {
            // First form: a list contributes its reference text until lists hand out their
            // item values.
            taken << value.toString();
            fromItems = element->type() == IT_LIST;
        }
        for (QString &text : taken) {
            if (fromItems)
                normaliseSpeechText(text);
            _texts << text;
        }
    }
    return true;
}

// ---- CorrectResponseValues ----

bool CorrectResponseValues::prepareTextAnswers()
{
    _texts.clear();
    for (ScriptExpression &entry : _entries) {
        const ScriptValue value = entry.evaluate().followed();
        if (value.kind() != SV_ELEMENT) {
            if (!appendPlainText(value, entry))
                return false;
            continue;
        }
        auto *stimulus = dynamic_cast<Stimulus *>(value.toElement());
        // A value that is no stimulus is reported and skipped, so the remaining entries are still
        // prepared.
        if (!stimulus) {
            if (Script *script = Script::current()) {
                script->setCurrentElement(dynamic_cast<Element *>(static_cast<PropertyBag *>(_trial)));
                script->setCurrentAttributeName(attributeName());
            }
            if (_owner)
                _owner->report(errorText(24).arg(entry.text()), NotificationType::ExecutionError, 24);
            continue;
        }
        QString text;
        // Only the current item is correct, not the whole stimulus. The item number counts from 1
        // and item() from 0, hence the subtraction.
        if (stimulus->item(stimulus->currentItemNumber() - 1, text)) {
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
    // Square brackets hold ready expressions that are appended without the device's parse rules,
    // so their values are first checked in prepare().
    if (text.startsWith(QLatin1Char('['))) {
        QList<ScriptExpression> expressions;
        if (!parseBracketedValueList(owner, text, expressions))
            return false;
        for (const ScriptExpression &expression : qAsConst(expressions))
            set->appendEntry(expression);
        return true;
    }
    if (!text.startsWith(QLatin1Char('('))) {
        owner->reportScriptError(1, QStringLiteral("("));
        return false;
    }
    QStringList entries;
    if (!splitParenthesizedList(owner, text, entries))
        return false;
    for (const QString &entry : qAsConst(entries)) {
        if (!set->parseValue(trimBlanks(entry), device)) {
            owner->reportScriptError(25, entry);
            return false;
        }
    }
    return true;
}

// Creates the correct set, and the valid set if there is none yet, so that a trial with only
// correct responses still has valid ones: the valid set falls back on the linked one. Both
// pointers stay set when the list fails to read.
bool parseCorrectResponse(Element *owner, const QString &value, ValidResponseValues *&valid,
                          CorrectResponseValues *&correct, int device)
{
    correct = new CorrectResponseValues(owner);
    if (!valid)
        valid = new ValidResponseValues(owner);
    valid->setCorrectValues(correct);
    return parseResponseList(owner, value, correct, device);
}

} // namespace zentrel
