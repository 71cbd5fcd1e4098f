// The PropertyBag of everything written in a script as a tag. It cuts its attribute text into
// commands ("/name = value") and applies them, priority attributes first, each through
// setAttribute, which every element class overrides for its own attribute ids.
// An Element made while a Script is current belongs to that Script, which deletes it; owners
// never delete the Elements they made.
#pragma once

#include "AttributeSyntax.h"
#include "PropertyBag.h"

#include <QList>
#include <QString>

#include <memory>

namespace zentrel {

class Script;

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
