// The shared window of HTML instruction pages.
// First form: there is no browser yet; show loads the page and keeps its address and content.
#pragma once

#include "Instruct.h"

#include <QString>

namespace zentrel {

class HtmlPageWnd : public InstructWnd
{
public:
    Page *show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
               const ZTFontBase &font) override;
    void clear() override;
    QWidget *widget() const override { return nullptr; }

    QString address() const { return _address; }
    QString shownText() const { return _shownText; }

private:
    QString _address;
    QString _shownText;
};

} // namespace zentrel
