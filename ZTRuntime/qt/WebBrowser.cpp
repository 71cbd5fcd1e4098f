/*
 * Chooses between loading an address and showing supplied text based on it; an empty address
 * leaves the current page alone.
 */
#include "qt/WebBrowser.h"

#include "Path.h"

namespace zentrel {

WebBrowser::WebBrowser(QObject *parent) : WebBrowserCore(parent) {}

void WebBrowser::showPage(const QString &address, const QString &html)
{
    if (address.isEmpty())
        return;
    // This address bypasses the path conversion, and any text passed with it is ignored.
    if (address == QLatin1String("about:blank")) {
        navigate(address);
        return;
    }
    const QString url = Path::toUrl(address).toString();
    if (html.isEmpty())
        navigate(url);
    else
        setHtml(url, html);
}

} // namespace zentrel
