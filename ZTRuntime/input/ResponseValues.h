// The valid and correct response sets of an element: the entries of a /validresponse or
// /correctresponse list, parsed for an input device, prepared once per trial run into lookup
// tables, and matched against input events. Every set belongs to the Script current when it was
// made, which deletes it; elements and feedback records only refer to their sets.
#pragma once

#include "values/RandomGenerator.h"
#include "values/ScriptExpression.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QEvent;

namespace zentrel {

class Element;
class List;
class PropertyBag;
class Trial;
class VisualStimulus;

// What the parsed entries denote.
enum ValueKind : int { VK_NONE = 0, VK_CODES = 1, VK_TEXTS = 2, VK_STIMULI = 3 };

// One key of a set: a character (upper case) or a scan code.
struct ResponseKey {
    quint16 code = 0;
    bool isCharacter = false;
    bool operator==(const ResponseKey &other) const
    {
        return code == other.code && isCharacter == other.isCharacter;
    }
};

class ResponseValues
{
public:
    explicit ResponseValues(PropertyBag *owner);
    // A copy of other for a new owner: the entries are copied, the prepared lists shared.
    ResponseValues(PropertyBag *owner, const ResponseValues &other);
    ResponseValues(const ResponseValues &) = delete;
    ResponseValues &operator=(const ResponseValues &) = delete;
    virtual ~ResponseValues();

    // Null event: the absence of a response.
    virtual bool matches(const QEvent *event);
    virtual bool isEmpty() const;
    virtual int valueKind() const;
    virtual int choiceCount() const;
    virtual bool acceptsAnyResponse() const;
    virtual bool stimulusAtGlobalPoint(const QPoint &point, QString &name);
    virtual bool stimulusAtPoint(const QPoint &point, QString &name, int monitor);
    virtual bool prepareTextAnswers() = 0;

    // One trimmed entry of a list for an input-device code; false only for surveyitem and codes
    // outside the device table. Problems are reported through the owner.
    bool parseValue(const QString &text, int device);
    bool appendEntry(const ScriptExpression &expression);
    // anykey and anyresponse accept any response, noresponse the absence of one.
    void applyResponseMode(int mode);
    // Evaluates the entries afresh for a trial run; false when an entry could not be prepared.
    bool prepare(Trial *trial, int device);
    bool acceptsNoResponse() const { return _noResponseAccepted; }

    bool matchesKeyEvent(const QEvent *event) const;
    bool matchesPortValue(const QEvent *event) const;
    // ---- The automatic responder's choice; every event returned is the caller's ----
    // A random choice among the set's responses, drawn by its "responseselector" list; null
    // stands for no response (also the extra last choice of a set that accepts none).
    QEvent *pickResponse();
    // The event of one choice among the listed values, or of any response the device can give.
    QEvent *responseEvent(int choice);
    QEvent *anyResponseEvent(int choice);
    // Pointer events at a random point of the listed stimuli (posts the failure when none can be
    // pointed at), and at the centre of the trial's frame stimuli.
    QEvent *stimulusResponseEvent(int choice);
    QEvent *anyStimulusResponseEvent(int choice);
    List *selector() const { return _selector; }

    // The set's keys, else those of its correct set; the listed mouse events of both.
    virtual QList<ResponseKey> keyList() const { return _keys; }
    virtual QList<int> mouseEventList() const { return _mouseEvents; }

    PropertyBag *owner() const { return _owner; }
    int device() const { return _device; }
    Trial *trial() const { return _trial; }
    const QList<ScriptExpression> &entries() const { return _entries; }
    const QList<ResponseKey> &keys() const { return _keys; }
    const QStringList &texts() const { return _texts; }
    const QList<VisualStimulus *> &stimuli() const { return _stimuli; }
    const QList<int> &sliderValues() const { return _sliderValues; }
    bool hasScanCodes() const { return _hasScanCodes; }
    // Lookups with the bounds checked.
    bool pressTableHas(int n) const { return n >= 0 && n < 256 && _pressTable[n]; }
    bool releaseTableHas(int n) const { return n >= 0 && n < 256 && _releaseTable[n]; }
    bool joystickTableHas(int n) const { return n >= 1 && n < 28 && _joystickTable[n]; }
    bool mouseEventTableHas(int n) const { return n >= 0 && n < 21 && _mouseEventTable[n]; }

protected:
    // The rule every set applies; the valid set adds its correct set on top.
    bool matchesBase(const QEvent *event);
    // Whether the event is a response of the device at all.
    bool isAnyResponseEvent(const QEvent *event);
    bool matchesStimulusHit(const QEvent *event) const;
    bool matchesDrop(const QEvent *event) const;
    int baseChoiceCount(bool anyResponse) const;
    // The attribute named in the messages of text preparation.
    virtual QString attributeName() const = 0;
    // Shared by both text preparations: a non-element value's text, or the error for a value
    // of the wrong kind (false).
    bool appendPlainText(const ScriptValue &value, const ScriptExpression &entry);
    void normaliseSpeechText(QString &text) const;

    PropertyBag *_owner;
    int _valueKind = VK_NONE;
    QList<ResponseKey> _keys;
    QList<QChar> _releaseChars;
    QList<QChar> _pressChars;
    QList<int> _mouseEvents;
    bool _noResponseAccepted = false;
    bool _anyResponseAccepted = false;
    quint8 _pressTable[256] = {};
    quint8 _releaseTable[256] = {};
    quint8 _joystickTable[28] = {};
    quint8 _mouseEventTable[21] = {};
    bool _hasScanCodes = false;
    QList<int> _sliderValues;
    QList<VisualStimulus *> _stimuli;  // not owned
    QStringList _texts;
    QList<ScriptExpression> _entries;
    List *_selector = nullptr;  // the automatic responder's list, owned by the trial's script
    int _device = -1;
    Trial *_trial = nullptr;  // not owned

private:
    bool prepareKeysAndCodes();
    // The c-th listed key of the key devices: characters, then scan codes (wrapping over these).
    QEvent *listedKeyEvent(int choice) const;
    // The events that do not depend on the any-response flag (survey items, voice).
    QEvent *fixedDeviceEvent(int choice) const;
    bool prepareStimuliOrMouseEvents();
    bool prepareJoystickInputs();
    void appendConstant(const ScriptValue &value) { _entries.append(ScriptExpression(value)); }
    // Parses the text as an expression of the owner and appends it; false when it does not parse.
    bool appendExpression(const QString &text);
    void reportEntryError(int code, const QString &entry);
};

class CorrectResponseValues;

class ValidResponseValues : public ResponseValues
{
public:
    explicit ValidResponseValues(PropertyBag *owner);
    // withLink false copies without the link to the correct set.
    ValidResponseValues(PropertyBag *owner, const ValidResponseValues &other, bool withLink = true);

    bool matches(const QEvent *event) override;
    bool isEmpty() const override;
    int valueKind() const override;
    int choiceCount() const override;
    bool acceptsAnyResponse() const override;
    bool stimulusAtGlobalPoint(const QPoint &point, QString &name) override;
    bool stimulusAtPoint(const QPoint &point, QString &name, int monitor) override;
    bool prepareTextAnswers() override;
    QList<ResponseKey> keyList() const override;
    QList<int> mouseEventList() const override;

    // A valid response that is not correct: one of this set's values that the correct set does
    // not list (or no response when only this set accepts none); the correct set's own choice
    // when no such response exists.
    QEvent *pickIncorrectResponse();

    void setCorrectValues(CorrectResponseValues *correct) { _correctValues = correct; }
    CorrectResponseValues *correctValues() const { return _correctValues; }
    RandomGenerator &randomGenerator() { return _random; }

protected:
    QString attributeName() const override { return QStringLiteral("validresponse"); }

private:
    CorrectResponseValues *_correctValues = nullptr;  // not owned
    RandomGenerator _random;
};

class CorrectResponseValues : public ResponseValues
{
public:
    explicit CorrectResponseValues(PropertyBag *owner) : ResponseValues(owner) {}
    CorrectResponseValues(PropertyBag *owner, const CorrectResponseValues &other) : ResponseValues(owner, other) {}

    bool prepareTextAnswers() override;

protected:
    QString attributeName() const override { return QStringLiteral("correctresponse"); }
};

// The key press a trial signal waits for: a key event of the scan code, as the program's own
// key events carry it.
QEvent *keyEventForScanCode(int scanCode);
// The mouse action a trial signal waits for: a ZTEvent of the mouse device whose wParam is the
// mouse-event number, the value the signal wait compares.
QEvent *mouseEventForKind(int kind);

// The mouse-event number (0 to 20) of a Qt input event, -1 for anything else. The class is
// checked before every cast: a wheel is a QWheelEvent, and a plain QEvent of a mouse type
// (Qt sends MouseTrackingChange as one) is no mouse event.
int mouseMessageIndex(const QEvent *event);

// The automatic response of a trial: from its automatic-response set when it has one, else from
// the correct set (wanting a correct response) or the valid set's incorrect choice, each falling
// back to the other set when the first is missing or empty. Null for no response.
QEvent *chooseMonkeyResponse(ResponseValues *monkeySet, ValidResponseValues *valid,
                             CorrectResponseValues *correct, bool wantCorrect);

// A response list of an attribute: "(a, b)" entries handed to parseValue one by one, or
// "[e1; e2]" expressions appended as entries; else error 1 with "(".
bool parseResponseList(Element *owner, const QString &value, ResponseValues *set, int device);
// /correctresponse: makes the correct set (and an empty valid set when none exists), links the
// valid set to it and parses the list into the correct set.
bool parseCorrectResponse(Element *owner, const QString &value, ValidResponseValues *&valid,
                          CorrectResponseValues *&correct, int device);

} // namespace zentrel
