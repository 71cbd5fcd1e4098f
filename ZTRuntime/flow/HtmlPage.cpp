/*
 * Fetches an HTML page's file while the script is validated and turns it into page text later.
 * setAttribute resolves the path, validate starts the asynchronous download, and loadContent takes
 * the finished resource over as the text to expand. Every page shares one window, which is created
 * on first request.
 */
#include "flow/HtmlPage.h"

#include "script/ErrorTable.h"
#include "script/Logger.h"
#include "net/Path.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "questions/HtmlPageWnd.h"

#include <QTextDocument>

namespace zentrel {

namespace {

HtmlPageWnd *s_htmlPageWindow = nullptr;  // shared by every HTML page

Script *htmlPageScriptOf(const Element *element)
{
    return element->owningScript() ? element->owningScript() : Script::current();
}

} // namespace

HtmlPage::HtmlPage(const QString &name) : Page(name, IT_HTMLPAGE) {}

HtmlPage::~HtmlPage()
{
    // The first page destroyed takes the shared window with it. Clearing the pointer lets
    // pageWindow make a new one and turns the delete in later destructors into a no-op.
    delete s_htmlPageWindow;
    s_htmlPageWindow = nullptr;
}

bool HtmlPage::setAttribute(const AttributeCommand &command)
{
    if (command.id != MEM_FILE)
        return Element::setAttribute(command);
    QString path;
    if (!parseQuotedString(command.value, path))
        return false;
    Script *script = htmlPageScriptOf(this);
    _file = Path::resolvePath(path, script ? script->currentFolder() : QString());
    if (script)
        script->addReferencedFile(_file);
    return true;
}

void HtmlPage::validate()
{
    Script *script = htmlPageScriptOf(this);
    if (_file.isEmpty()) {
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("file"));
        }
        reportScriptError(ErrMandatoryAttribute, QStringLiteral("file"));
        return;
    }
    if (!script)
        return;
    // The request may outlive the Script (a failed load, the end of a run): the handler then
    // finds the token false and only logs.
    const std::shared_ptr<const bool> alive = script->expressionToken();
    // Captured by value, so the error names the file that was requested even if _file is set again
    // before the download ends.
    const QString file = _file;
    script->downloadResourceAsync(_file, [this, alive, file](const QString &message) {
        // This test must stay first: the captured this is used only once the token shows the
        // script is still there.
        if (!*alive) {
            if (Logger *logger = Logger::instance())
                logger->log(QStringLiteral("HtmlPage: the script is gone: %1").arg(message));
            return;
        }
        reportErrorText(errorText(ErrHtmlFileLoad).arg(file));
    });
    script->addReferencedFile(_file);
}

bool HtmlPage::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_FILE) {
        value = _file;
        return true;
    }
    return Page::getProperty(propertyId, value, index);
}

QString HtmlPage::plainText() const
{
    // A temporary document parses the markup, so tags vanish and entities become their characters.
    QTextDocument document;
    document.setHtml(_content);
    return document.toPlainText();
}

InstructWnd *HtmlPage::pageWindow()
{
    if (!s_htmlPageWindow)
        s_htmlPageWindow = new HtmlPageWnd;
    return s_htmlPageWindow;
}

void HtmlPage::loadContent()
{
    if (Script *script = htmlPageScriptOf(this))
        script->isResourceReady(_file, _text);
    // Must follow the fetch above, because the expansion works on _text.
    updateContent();
}

} // namespace zentrel
