// The PropertyBag of everything written in a script as a tag. It cuts its attribute text into
// commands ("/name = value") and applies them, priority attributes first, each through
// setAttribute, which every element class overrides for its own attribute ids.
// An Element made while a Script is current belongs to that Script, which deletes it; owners
// never delete the Elements they made.
#pragma once

#include "AttributeSyntax.h"
#include "PropertyBag.h"

#include <QList>
#include <QRegExp>
#include <QString>
#include <QStringList>

#include <memory>

namespace zentrel {

class AnimationBase;
class Script;
class VisualStimulus;
struct InputDeviceRef;
struct VoiceOverSettings;
struct KeywordTable;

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
    // One dispatch for the table-driven attributes: a keyword attribute into out, a bounded
    // integer into out. False when the attribute is neither (nothing reported) or the value fails.
    bool parseTableAttribute(const AttributeCommand &command, int &out, bool &handled);

    // ---- Animation and drop settings of visual stimuli ----
    // /animation: kind(duration, loop count, arguments...); the new animation joins the list as
    // soon as its kind is known.
    bool parseAnimation(VisualStimulus *stimulus, const QString &value, QList<AnimationBase *> &animations);
    // /dropposition: (x, y), each a position keyword into its code or an expression (code -1).
    bool parseDropPosition(const QString &value, int &xCode, int &yCode, ScriptExpression &x,
                           ScriptExpression &y);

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
    bool parseNavigationLabel(const QString &value, QString &label);
    // Kind, then four parameter slots.
    bool parseLatencyDistribution(const QString &value, int (&distribution)[5]);

    // ---- Devices and ports ----
    bool parseInputDevice(const QString &value, InputDeviceRef &device);
    // "(com1 = 9600, com3 = 19200)" into rates[number - 1].
    bool parseComBaudRates(const QString &value, int (&rates)[256]);
    bool parseLptAddresses(const QString &value);
    bool parseInputMask(const QString &value, quint8 &mask);

    // ---- Texts, lists and keys ----
    bool parseQuotedString(const QString &value, QString &out);
    // One command of an item element: a quoted text appended to the element (Item::appendItem).
    bool parseItemString(const QString &value);
    // An include's /file: a quoted path handed to Include::addFile.
    bool parseIncludeFile(const QString &value);
    bool parseCaptionAttribute(const QString &value, QString &out);
    bool parseRequiredPermissions(const QString &value);
    // /voiceover: true or false, then optionally the voice settings (defined with VoiceOver).
    bool parseVoiceOver(const QString &value, bool &enabled, VoiceOverSettings &settings);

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
    int nextAttributeCommand(const QString &text, int from, int &valueStart, QString &word,
                             bool &checkLeadingText) const;
    int findValueEnd(const QString &text, int from) const;

    QList<AttributeCommand> _attributeCommands;
    QString _auditText;
    ExpressionCache _expressionCache;
    std::shared_ptr<Script *> _script;
};

// The inline "<%" ... "%>" expansion for any owner; the owner reports and the cache keeps the
// parsed expressions. Returns the result's length.
int expandInlineExpressions(PropertyBag *owner, const QString &text, QString &out, ExpressionCache &cache);

} // namespace zentrel
