/*
 * Turns the body of an instruction page into the text its window shows. parseAttribute keeps the
 * raw text, applyAttributes then parses the inline expressions out of it and cleans it, and
 * updateContent fills in the content to show, so the three have to run in that order. Writing the
 * content property repeats the first two steps.
 */
#include "flow/Page.h"

#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "questions/PageWnd.h"

namespace zentrel {

namespace {

PageWnd *s_pageWindow = nullptr;  // shared by every page; the last page to go deletes it

} // namespace

Page::Page(const QString &name) : Element(IT_PAGE, name) {}

Page::Page(const QString &name, int elementType) : Element(elementType, name) {}

Page::Page(PropertyBag *owner, const QString &name, bool owned) : Element(IT_PAGE, owner, name, owned) {}

Page::~Page()
{
    // Windows are tied to no page: any page's end takes the shared one with it.
    delete s_pageWindow;
    s_pageWindow = nullptr;
}

int Page::parseAttribute(const QString &text)
{
    _text = text;
    return text.size();
}

bool Page::applyAttributes()
{
    const bool parsed = parseItemTextExpressions(this, _text, _inlineExpressions);
    _text = cleanText(_text);
    return parsed;
}

bool Page::setAttribute(const AttributeCommand &command) { return Element::setAttribute(command); }

QString Page::cleanText(const QString &text)
{
    // The line breaks go before the carets are replaced; the other way round, the breaks made from
    // carets would become blanks too. "a", CR, LF, "b^c" ends as "a b", a line break and "c".
    QString clean = text;
    clean.remove(QLatin1Char('\r'));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.replace(QLatin1Char('^'), QLatin1Char('\n'));
    return replaceQuotedEscapes(clean);
}

bool Page::updateContent()
{
    if (!hasInlineExpressions(_text)) {
        _content = _text;
        return false;
    }
    expandInlineExpressions(_text, _content, _inlineExpressions);
    return true;
}

bool Page::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_CONTENT) {
        // Reads back the cleaned text with its inline expressions unexpanded, not the content last
        // computed.
        value = _text;
        return true;
    }
    return Element::getProperty(propertyId, value, index);
}

bool Page::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId == PROP_CONTENT) {
        parseAttribute(value.toString());
        return applyAttributes();
    }
    return Element::setProperty(propertyId, value, index);
}

InstructWnd *Page::pageWindow()
{
    if (!s_pageWindow)
        s_pageWindow = new PageWnd;
    return s_pageWindow;
}

} // namespace zentrel
