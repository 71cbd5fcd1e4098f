// The page element: one instruction page whose body is its text, with inline expressions filled
// in each time it is shown.
#pragma once

#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "model/ZTKeywords.h"

namespace zentrel {

class InstructWnd;

class Page : public Element
{
public:
    explicit Page(const QString &name);
    // For the htmlpage element.
    Page(const QString &name, int elementType);
    // A page an owner element makes from a text.
    Page(PropertyBag *owner, const QString &name, bool owned);
    ~Page() override;

    // The body is the page's text, not attribute commands: all of it is taken.
    int parseAttribute(const QString &text) override;
    bool applyAttributes() override;
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    virtual QString content() const { return _content; }
    virtual QString plainText() const { return _content; }
    // The shared window of the class, made on first use. Ask each time: a page's destruction
    // deletes it.
    virtual InstructWnd *pageWindow();

    // Recomputes the shown text; true when the text has inline expressions.
    bool updateContent();
    QString text() const { return _text; }

    // Line breaks of the script become blanks, a caret a line break, then the tilde escapes.
    static QString cleanText(const QString &text);

protected:
    QString _text;
    QString _content;
    ExpressionCache _inlineExpressions;
};

} // namespace zentrel
