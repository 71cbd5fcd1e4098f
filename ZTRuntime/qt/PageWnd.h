// The shared window of text instruction pages.
// First form: there is no text browser yet; show prepares the page and keeps the text shown.
#pragma once

#include "Instruct.h"

#include <QString>

namespace zentrel {

class PageWnd : public InstructWnd
{
public:
    Page *show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
               const ZTFontBase &font) override;
    void clear() override { _shownText.clear(); }
    QWidget *widget() const override { return nullptr; }

    QString shownText() const { return _shownText; }

private:
    QString _shownText;
};

} // namespace zentrel
