// The htmlpage element: an instruction page whose content is an HTML file, fetched into the
// script's resources while the script is built.
#pragma once

#include "flow/Page.h"

namespace zentrel {

class HtmlPage : public Page
{
public:
    explicit HtmlPage(const QString &name);
    ~HtmlPage() override;

    // The body holds ordinary attribute commands again.
    int parseAttribute(const QString &text) override { return Element::parseAttribute(text); }
    bool applyAttributes() override { return Element::applyAttributes(); }
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    QString plainText() const override;
    InstructWnd *pageWindow() override;

    // The cached file text becomes the page's text, then its inline expressions are expanded.
    void loadContent();
    QString file() const { return _file; }

private:
    QString _file;
};

} // namespace zentrel
