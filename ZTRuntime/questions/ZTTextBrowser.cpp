/*
 * Asks the text control's loader for a resource first and falls back to QTextBrowser's own search
 * when the loader returns an invalid value.
 */
#include "questions/ZTTextBrowser.h"

#include "questions/ZTTextControl.h"

namespace zentrel {

ZTTextBrowser::ZTTextBrowser(QWidget *parent) : QTextBrowser(parent), _loader(new ZTTextControl(this)) {}

ZTTextBrowser::~ZTTextBrowser() = default;

QVariant ZTTextBrowser::loadResource(int type, const QUrl &name)
{
    const QVariant found = _loader->loadResource(type, name);
    if (found.isValid())
        return found;
    return QTextBrowser::loadResource(type, name);
}

} // namespace zentrel
