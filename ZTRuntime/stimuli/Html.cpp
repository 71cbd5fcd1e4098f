/*
 * Shows web pages in a browser widget laid over the run window instead of drawing them into a
 * surface. preloadItems() collects the page paths, prepare() fixes the rectangle and makes the
 * browser object, and stage() places the widget, replaces inline expressions and shows the page of
 * the current item. erase() only hides the widget, so the same browser serves the next staging
 * until unprepare() or the destructor drops it. With voice-over on, stage() hands text to the
 * speech queue and erase() stops the speech.
 */
#include "stimuli/Html.h"

#include "model/AttributeSyntax.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "questions/WebBrowser.h"

#include <QAbstractScrollArea>
#include <QTextDocument>

namespace zentrel {

Html::~Html() { dropBrowser(); }

bool Html::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_SHOWBORDERS:
        return parseBoolAttribute(command.value, _showBorders);
    case MEM_SHOWSCROLLBARS:
        return parseBoolAttribute(command.value, _showScrollbars);
    case MEM_VOICEOVER:
        return parseVoiceOver(command.value, _voiceOver, _voiceOverSettings);
    // Refused before the base class can accept them: the page is an upright widget at a fixed
    // rectangle, and stage() reports its bounds with rotation 0 and scale 1.
    case MEM_ANIMATION:
    case MEM_ROTATION:
        return false;
    default:
        return VisualStimulus::setAttribute(command);
    }
}

bool Html::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_VOICEOVER) {
        value = ScriptValue(qint64(_voiceOver ? 1 : 0));
        return true;
    }
    return VisualStimulus::getProperty(propertyId, value, index);
}

bool Html::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId == PROP_VOICEOVER) {
        _voiceOver = value.toBool();
        return true;
    }
    return VisualStimulus::setProperty(propertyId, value, index);
}

void Html::preloadItems()
{
    VisualStimulus::preloadItems();
    // Rebuilt from the start, so a second preload does not append the same pages again.
    _itemPaths.clear();
    Script *script = owningScript() ? owningScript() : Script::current();
    for (int i = 0; i < itemCount(); ++i) {
        QString path;
        if (!itemPath(i, path))
            continue;
        if (script) {
            // The script runs the handler only while it exists, and its elements live as long.
            script->downloadResourceAsync(path, [this, path](const QString &) { reportScriptError(ErrHtmlFileLoad, path); });
            script->addReferencedFile(path);
        }
        _itemPaths << path;
    }
}

bool Html::prepare()
{
    if (_prepared || _skip)
        return true;
    // Page text read in an earlier run is dropped; stage() has it filled again once the resource
    // is ready.
    _pageText.clear();
    GraphicsBase *display = GraphicsBase::instance();
    const int m = monitor();
    // An unset side takes the whole canvas of the stimulus's monitor; percent is the unit passed
    // for a given one.
    const int width = _width.isEmpty() ? display->canvasWidth(m) : _width.evaluate().toPixels(0, m, UNIT_PCT).toInt();
    const int height =
        _height.isEmpty() ? display->canvasHeight(m) : _height.evaluate().toPixels(1, m, UNIT_PCT).toInt();
    // Natural size, surface size and source rectangle are all the same here, since a page is laid
    // out at its final size and not scaled.
    _naturalSize = _surfaceSize = QSize(width, height);
    _sourceRect = QRect(0, 0, width, height);
    layout(_naturalSize);
    // The guarded pointer is null after dropBrowser(), and also if the browser was deleted
    // elsewhere, so a new one is made in either case.
    if (!_browser)
        _browser = new WebBrowser;
    updateLayout();
    if (_voiceOver)
        VoiceOver::instance()->selectVoice(_voiceOverSettings);
    return VisualStimulus::prepare();
}

bool Html::stage()
{
    if (!_prepared || _skip)
        return true;
    if (!_browser)
        return false;
    // Item numbers start at 1, so item 3 is read from index 2 below and 0 means that no item is
    // selected. Tested before the window or the browser is touched.
    if (_currentItemNumber == 0 || _currentItemNumber > _itemPaths.size()) {
        reportErrorNumber(ErrItemUndefined, _currentItemNumber);
        return false;
    }
    RunWindow *window = RunWindow::forMonitor(monitor());
    if (!window || !VisualStimulus::stage())
        return false;
    QWidget *controls = window->activeControlWidget();
    QWidget *parent = controls;
    QRect rect = _screenRect;
    // Inside a scroll area the page sits beside the scrolled content, over the area's own parent.
    for (QWidget *w = controls; w; w = w->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(w) && w->parentWidget()) {
            parent = w->parentWidget();
            // The rectangle is relative to the control widget and must be moved into the new
            // parent's coordinates: with the controls at (10, 40) in that parent, a corner at (5,
            // 5) becomes (15, 45). The size stays as it is.
            rect.moveTopLeft(controls->mapTo(parent, rect.topLeft()));
            break;
        }
    }
    if (!parent || !_browser->createBrowser(parent, rect, _showBorders, _showScrollbars, false, true)
        || !_browser->browserWidget())
        return false;
    // With tracking off, setMouseState() gets true while the page goes up and false afterwards,
    // the cursor's visibility being passed through both times. With tracking on, neither call is
    // made. A return added between the two calls would skip the second.
    const bool tracking = g_runLoop && g_runLoop->isMouseTrackingEnabled();
    if (g_runLoop && !tracking)
        g_runLoop->setMouseState(true, g_runLoop->isCursorVisible());
    const QString path = _itemPaths.at(_currentItemNumber - 1);
    // Stays empty unless the page is cached and holds inline expressions; showPage() then gets the
    // path with no text. The expanded text goes into _shownText and leaves _pageText as read, so
    // each staging can evaluate the expressions afresh.
    _shownText.clear();
    Script *script = owningScript() ? owningScript() : Script::current();
    if (!path.isEmpty() && script && script->isResourceReady(path, _pageText) && hasInlineExpressions(_pageText))
        expandInlineExpressions(_pageText, _shownText, expressionCache());
    _browser->showPage(path, _shownText);
    _browser->browserWidget()->raise();
    _browser->browserWidget()->show();
    if (_voiceOver) {
        QTextDocument document;
        document.setHtml(_shownText);
        _spokenText = document.toPlainText();
        VoiceOver::instance()->sayOrQueue(_voiceOverSettings, _spokenText);
    }
    if (g_runLoop && !tracking)
        g_runLoop->setMouseState(false, g_runLoop->isCursorVisible());
    updateTransformedBounds(0, 1);
    return true;
}

bool Html::erase()
{
    // An erase setting of 0 leaves the page on screen and its speech running.
    if (_eraseSetting == 0 || !_presented)
        return true;
    if (_voiceOver)
        VoiceOver::instance()->stop();
    if (_browser && _browser->browserWidget())
        _browser->browserWidget()->hide();
    return VisualStimulus::erase();
}

void Html::dropBrowser()
{
    if (!_browser)
        return;
    WebBrowser *browser = _browser.data();
    // Cleared before the deferred deletion, so browser() returns null at once and prepare() makes
    // a new browser even while the old object still exists.
    _browser.clear();
    // The page's signals end here; the browser (and its view) go once the event loop is back.
    browser->disconnect();
    // The call above cuts only the browser's own signals; those the view sends to the browser are
    // separate connections.
    if (QWidget *view = browser->browserWidget())
        view->disconnect(browser);
    browser->deleteLater();
}

void Html::unprepare()
{
    // Erased before the browser goes: an aborted trial still shows the page.
    if (_prepared) {
        erase();
        dropBrowser();
    }
    VisualStimulus::unprepare();
}

} // namespace zentrel
