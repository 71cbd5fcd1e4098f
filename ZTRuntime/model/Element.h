// The PropertyBag of everything written in a script as a tag. It cuts its attribute text into
// commands ("/name = value") and applies them, priority attributes first, each through
// setAttribute, which every element class overrides for its own attribute ids.
// An Element made while a Script is current belongs to that Script, which deletes it; owners
// never delete the Elements they made.
#pragma once

#include "model/AttributeSyntax.h"
#include "model/PropertyBag.h"

#include <QHash>
#include <QList>
#include <QRegExp>
#include <QString>
#include <QStringList>

#include <memory>

class QEvent;

namespace zentrel {

class DataStream;
class Stimulus;
class Script;
struct InputDeviceRef;
struct VoiceOverSettings;
struct KeywordTable;
struct PairSettings;

struct AttributeCommand {
    int id = -1;           // ZTATTRIBUTE id in the type's attribute list, or -1
    quint8 priority = 0;   // low byte of the priority entry's flags (1: mandatory)
    QString value;         // from behind the '=' to the value's end, untrimmed
    QString name;          // as written, lower-cased
    bool applied = false;  // setAttribute was called for it in the current parse
};

class Element : public PropertyBag
{
public:
    Element(int type, const QString &name);
    Element(int type, PropertyBag *parent, const QString &name, bool owned);
    ~Element() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool isElement() const override { return true; }

    virtual void applyDefaults() {}
    virtual void parse();
    virtual bool applyAttributes();
    virtual void resetAttributes();
    virtual bool isMediaStimulus() const { return false; }
    virtual int parseAttributeText(const QString &text, int start, int end);
    virtual int parseAttribute(const QString &text);
    virtual void recordAudit();
    virtual void fireEvent(int attributeId) { Q_UNUSED(attributeId) }
    virtual bool applyAttributeById(int attributeId);
    virtual bool setAttribute(const AttributeCommand &command);
    virtual void validate() {}
    // A misspelt command the scan left inside a command's value at position (its slash): the
    // value check's warning names it.
    virtual void reportStrayCommand(const QString &value, int position);

    int attributeCommandIndex(int attributeId) const;
    const QList<AttributeCommand> &attributeCommands() const { return _attributeCommands; }
    QString auditText() const { return _auditText; }
    ExpressionCache &expressionCache() { return _expressionCache; }

    // ---- Keyword, number and pair values ----
    // The keyword's index in the table (stored also when it is -1: error 24 with the value).
    bool parseKeywordAttribute(const QString &value, const char *const *table, int count, int &out);
    bool parsePositionAttribute(const QString &value, ScriptExpression &x, ScriptExpression &y);
    bool parseRangeAttribute(const QString &value, ScriptExpression &minimum, ScriptExpression &maximum);
    bool parseSizeAttribute(const QString &value, ScriptExpression &width, ScriptExpression &height,
                            int defaultUnit);
    // The keyword table of a keyword attribute of this type, null for any other attribute.
    static const KeywordTable *keywordTableFor(int type, int attributeId);
    // The bounds of a bounded integer attribute of this type; false for any other attribute.
    static bool integerBoundsFor(int type, int attributeId, int &minimum, int &maximum);
    // The default unit of a size attribute of this type, or -1 when it is none.
    static int sizeDefaultUnitFor(int type, int attributeId);
    // A position, size or range attribute of the pair table into its pair; handled is false for
    // any other attribute.
    bool readPairAttribute(const AttributeCommand &command, PairSettings &pairs, bool &handled);
    // One dispatch for the table-driven attributes: a keyword attribute into out, a bounded
    // integer into out. False when the attribute is neither (nothing reported) or the value fails.
    bool parseTableAttribute(const AttributeCommand &command, int &out, bool &handled);

    // The element types without members of their own for them: quoted-text and caption
    // attributes of the text table, keyword and bounded-integer attributes of the tables, kept
    // by attribute id; any other attribute goes to the base (13, or 14 for unknown names).
    bool readTableAttribute(const AttributeCommand &command);
    // Only the text table: handled tells whether the attribute is in it.
    bool readTextAttribute(const AttributeCommand &command, bool &handled);
    QString textSetting(int attributeId) const { return _textSettings.value(attributeId); }
    int numberSetting(int attributeId) const { return _numberSettings.value(attributeId, -1); }

    // ---- Drop settings of visual stimuli ----
    // /dropposition: (x, y), each a position keyword into its code or an expression (code -1).
    bool parseDropPosition(const QString &value, int &xCode, int &yCode, ScriptExpression &x,
                           ScriptExpression &y);

    // ---- Element references ----
    // "(fixation, frame)": stimuli, each of which must exist.
    bool parseBackgroundStimuli(const QString &value, QList<Stimulus *> &stimuli);
    // "(gaze, eyetracker)": data stream elements; the lower-case word eyetracker sets the flag.
    bool parseDataStreams(const QString &value, QList<DataStream *> &streams, bool &eyeTracker);
    // /dropsources, /droptargets: "(a, b)" as expressions, evaluated when the trial runs.
    bool parseStimulusList(const QString &value, QList<ScriptExpression> &expressions);
    // /items of a stimulus: an item element's name, or quoted texts in parentheses appended to
    // stimulus.
    bool parseImageItemsAttribute(Stimulus *stimulus, const QString &value);

    // ---- Typed settings ----
    bool parseBoolAttribute(const QString &value, bool &flag);
    // Stores the number even when it is out of range.
    bool parseIntegerAttribute(const QString &value, int minimum, int maximum, int &out);
    bool parseFeedbackAttribute(const QString &value, bool &meanLatency, bool &medianLatency,
                                bool &percentCorrect, bool &window);
    bool parseEraseAttribute(const QString &value, bool &flag, ColorExpression &color);
    bool parseEncryptAttribute(const QString &value, bool &flag, QString &passPhrase);
    bool parseFontAttribute(const QString &value, FontExpression &font);
    bool parseMaskAttribute(const QString &value, QList<QRegExp> &patterns, int &keyboardType);
    bool parseSubjectsAttribute(const QString &value, QList<int> &numbers, int &total);
    // /groups, /sessions and /subjects of batches and expts: the numbers and total replace the
    // fields on success, and the attribute's assignment is taken unless one is set already.
    bool parseGroupsAttribute(const QString &value, int assignment, QList<int> &numbers, int &total,
                              int &groupAssignment);
    bool parseNavigationLabel(const QString &value, QString &label);
    // Kind, then four parameter slots.
    bool parseLatencyDistribution(const QString &value, int (&distribution)[5]);

    // ---- Devices and ports ----
    bool parseInputDevice(const QString &value, InputDeviceRef &device);
    // "(com1 = 9600, com3 = 19200)" into rates[number - 1].
    bool parseComBaudRates(const QString &value, int (&rates)[256]);
    bool parseLptAddresses(const QString &value);
    bool parseInputMask(const QString &value, quint8 &mask);
    // /pretrialsignal, /posttrialsignal: "(device, value)" into the device and the awaited
    // event (a port value, a key press, a mouse action or a click on a visual stimulus).
    bool parseTrialSignal(const QString &value, InputDeviceRef &device, std::unique_ptr<QEvent> &signal);

    // ---- Texts, lists and keys ----
    bool parseQuotedString(const QString &value, QString &out);
    // One command of an item element: a quoted text appended to the element (Item::appendItem).
    bool parseItemString(const QString &value);
    // A batch's /file: a quoted path handed to Batch::addFile against the script's folder.
    bool parseFileAttribute(const QString &value);
    // A batch's /directory: a quoted folder, resolved against the script's folder.
    bool parseDirectoryAttribute(const QString &value, QStringList &folders);
    // An include's /file: a quoted path handed to Include::addFile.
    bool parseIncludeFile(const QString &value);
    bool parseCaptionAttribute(const QString &value, QString &out);
    bool parseRequiredPermissions(const QString &value);
    // /voiceover: true or false, then optionally the voice settings (defined with VoiceOver).
    bool parseVoiceOver(const QString &value, bool &enabled, VoiceOverSettings &settings);

    // ---- Item, value and label lists ----
    // "("a" "b")": quoted texts appended to list; error 5 when the first is not quoted.
    bool parseStringList(const QString &value, QStringList &list);
    // A quoted string list, or "[2 "high" 5 "low"]" putting each text at its 1-based position.
    bool parseAnchors(const QString &value, QStringList &list);
    // "[1 = "first", 2 = "second"]": the texts of the likert's scale points.
    bool parseButtonValues(const QString &value);
    // A data element's /labels: «true» or «false» into flag, else a quoted string list.
    bool parseLabelsAttribute(const QString &value, QStringList &labels, bool &flag);
    // A data element's /columns: a word list, in parentheses or square brackets.
    bool parseColumnsAttribute(const QString &value, QStringList &columns);

    // Value readers that report through this element.
    int readQuotedString(const QString &text, int start, QString &out);
    bool parseExpressionAttribute(QList<ScriptExpression> &expressions, const QString &text);
    int expandInlineExpressions(const QString &text, QString &out, ExpressionCache &cache);
    // The font-style attributes: face, height, weight, italic, underline, strike-out, quality
    // (dropped), character set.
    static bool parseFontStyleAttribute(FontExpression &font, Element *element, const QString &text);

    // The Script that owns this element; null for a process-wide one or once the Script is gone.
    Script *owningScript() const { return _script ? *_script : nullptr; }

private:
    void registerWithCurrentScript();
    // setAttribute with the value up to the misspelt commands left inside it, each then named.
    void applyCommand(const AttributeCommand &command);
    int nextAttributeCommand(const QString &text, int from, int &valueStart, QString &word,
                             bool &checkLeadingText) const;
    int findValueEnd(const QString &text, int from) const;

    QList<AttributeCommand> _attributeCommands;
    QString _auditText;
    ExpressionCache _expressionCache;
    std::shared_ptr<Script *> _script;
    QHash<int, QString> _textSettings;
    QHash<int, int> _numberSettings;
};

class List;
// A survey item's /monkeyresponse: a list the item owns (replace, always), holding the answers.
bool parseMonkeyResponseAttribute(Element *item, const QString &value, List *&list);

// The inline "<%" ... "%>" expansion for any owner; the owner reports and the cache keeps the
// parsed expressions. Returns the result's length.
int expandInlineExpressions(PropertyBag *owner, const QString &text, QString &out, ExpressionCache &cache);

} // namespace zentrel
