// The shared window of HTML instruction pages: the page in the embedded web browser.
#pragma once

#include "questions/Instruct.h"

#include <QString>

#include <memory>

namespace zentrel {

class WebBrowser;

class HtmlPageWnd : public InstructWnd
{
public:
    HtmlPageWnd();
    ~HtmlPageWnd() override;

    Page *show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
               const ZTFontBase &font) override;
    void clear() override;
    QWidget *widget() const override;

    QString address() const { return _address; }
    QString shownText() const { return _shownText; }
    WebBrowser *browser() const { return _browser.get(); }

private:
    std::unique_ptr<WebBrowser> _browser;
    QString _address;
    QString _shownText;
};

} // namespace zentrel
