// The text browser of instruction pages: resources of the page's rich text (images, style sheets)
// come first from the text controls' loader, then from the browser's own.
#pragma once

#include <QTextBrowser>

namespace zentrel {

class ZTTextControl;

class ZTTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ZTTextBrowser(QWidget *parent = nullptr);
    ~ZTTextBrowser() override;

    QVariant loadResource(int type, const QUrl &name) override;

private:
    ZTTextControl *_loader;  // child
};

} // namespace zentrel
