/*
 * Shows pages by address or HTML text and turns load failures into script notifications. Setting
 * HTML raises a depth count for the call and a pending flag that lasts until navigation completes
 * or fails; handleError() uses both to choose between an execution error and a warning.
 */
#include "questions/WebBrowser.h"

#include "model/AttributeSyntax.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/RunWindow.h"

#include <QWidget>

namespace zentrel {

WebBrowser::WebBrowser(QObject *parent) : WebBrowserCore(parent)
{
    // Completion ends the pending state, so a later failure is no longer blamed on the HTML that
    // was set.
    connect(this, &WebBrowserCore::navigateComplete, this, [this] {
        _htmlLoadPending = false;
        returnFocus();
    });
}

void WebBrowser::showPage(const QString &address, const QString &html)
{
    if (address.isEmpty())
        return;
    if (address == QLatin1String("about:blank")) {
        navigate(address);
        return;
    }
    const QString url = Path::toUrl(address).toString();
    if (html.isEmpty())
        navigate(url);
    else
        setHtmlGuarded(url, html);
}

void WebBrowser::showResource(const QString &address)
{
    if (address.isEmpty())
        return;
    if (address == QLatin1String("about:blank")) {
        navigate(address);
        return;
    }
    const QString url = Path::toUrl(address).toString();
    Script *script = Script::current();
    QString text;
    // A resource that is not ready leaves the current page as it is.
    if (!script || !script->isResourceReady(address, text))
        return;
    if (hasInlineExpressions(text))
        navigate(url);
    else
        setHtmlGuarded(url, text);
}

void WebBrowser::setHtmlGuarded(const QString &address, const QString &html)
{
    const Util::ScopedRefCount<int> guard(&_htmlDepth);
    // Set before setHtml(), since a failure may already be reported during that call.
    _htmlLoadPending = true;
    setHtml(address, html);
}

void WebBrowser::handleError(const QString &url, const QString &message)
{
    const QString text = QStringLiteral("WebView Load Error: %1\nURL: %2\nIn Page: %3").arg(message, url, this->url().toString());
    // Read before the flag is cleared, or a late failure of set HTML would pass as a mere warning.
    const bool whileSetting = _htmlDepth > 0 || _htmlLoadPending;
    _htmlLoadPending = false;
    if (whileSetting)
        postNotification(Notification::create(NotificationType::ExecutionError, ErrSourceLineWithText, text, -1, QString(), QString()));
    else
        postNotification(Notification::create(NotificationType::ScriptWarning, ErrNone, text, -1, QString(), QString()));
}

void WebBrowser::returnFocus()
{
    QWidget *widget = g_runWindow ? g_runWindow->runWidget() : nullptr;
    // A widget that accepts no focus is left alone, and its window is not activated either.
    if (!widget || widget->focusPolicy() == Qt::NoFocus)
        return;
    widget->setFocus(Qt::ActiveWindowFocusReason);
    widget->activateWindow();
}

} // namespace zentrel
