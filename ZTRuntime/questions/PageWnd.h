// The shared window of text instruction pages: the page's text or rich text in a text browser.
#pragma once

#include "questions/Instruct.h"

#include <QPointer>
#include <QString>

namespace zentrel {

class ZTTextBrowser;

class PageWnd : public InstructWnd
{
public:
    PageWnd();
    ~PageWnd() override;

    Page *show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
               const ZTFontBase &font) override;
    void clear() override;
    QWidget *widget() const override;

    QString shownText() const { return _shownText; }

private:
    QPointer<ZTTextBrowser> _browser;  // owned; a parent may take it while shown
    QString _shownText;
};

} // namespace zentrel
