// First form: the instruction windows and keyboard use are still missing; the keys, input device,
// voice-over, navigation labels, font and window size are read, the table attributes kept by id.
// The script's one instruct element: settings of the instruction pages.
#pragma once

#include "Element.h"
#include "Logger.h"
#include "ScriptExpression.h"
#include "ScriptSupport.h"
#include "qt/VoiceOver.h"
#include "ZTKeywords.h"

#include <QList>

class QEvent;
class QWidget;

namespace zentrel {

class Page;
class ValidResponseValues;
class ZTColor;
class ZTFontBase;

// The interface of the instruction page windows: one shared window per page class.
// First form: the windows show no widgets yet; show only prepares and reads the page's content.
class InstructWnd
{
public:
    virtual ~InstructWnd() = default;
    // Returns the page shown.
    virtual Page *show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
                       const ZTFontBase &font) = 0;
    virtual void clear() = 0;
    virtual QWidget *widget() const = 0;

    int monitor() const { return _monitor; }

protected:
    int _monitor = 0;
};

class Instruct : public Element
{
public:
    Instruct() : Element(IT_INSTRUCT, QString()) {}

    // The automatic responder's next or previous response of the page shown.
    // First form: instruction pages are not shown yet, so there is no page to answer.
    virtual QEvent *generateMonkeyResponse(bool correct)
    {
        Q_UNUSED(correct)
        return nullptr;
    }

    bool setAttribute(const AttributeCommand &command) override;

    ValidResponseValues *nextKeys() const { return _nextKeys; }
    ValidResponseValues *previousKeys() const { return _previousKeys; }
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }
    const QString &nextLabel() const { return _nextLabel; }
    const QString &previousLabel() const { return _previousLabel; }
    const QString &lastLabel() const { return _lastLabel; }
    const FontExpression &font() const { return _font; }
    const ScriptExpression &windowWidth() const { return _windowWidth; }
    const ScriptExpression &windowHeight() const { return _windowHeight; }

    // While pages are on screen: the event that shows them (else this element's type name) and
    // the page shown (else this element's own name). Media results are named after them.
    bool isShowingPages() const { return _showingPages; }
    QString ownerName() const { return _pagesOwner.isEmpty() ? typeKeyword(type()) : _pagesOwner; }
    QString currentPageName() const { return _currentPage.isEmpty() ? name() : _currentPage; }
    void setShowingPages(bool showing, const QString &owner = QString(), const QString &page = QString())
    {
        _showingPages = showing;
        _pagesOwner = showing ? owner : QString();
        _currentPage = showing ? page : QString();
    }

    // First form: the pages are logged, not shown, until the instruction windows exist.
    virtual void showTextPage(Element *owner, const QString &text)
    {
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Instruction page of %1: %2").arg(owner ? owner->name() : QString(), text));
    }
    virtual void showInstructionPages(Element *owner, const QList<Element *> &pages)
    {
        for (Element *page : pages)
            showTextPage(owner, page ? page->name() : QString());
    }

private:
    ValidResponseValues *_nextKeys = nullptr;      // owned by the script
    ValidResponseValues *_previousKeys = nullptr;  // owned by the script
    InputDeviceRef _inputDevice;
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
    QString _nextLabel;
    QString _previousLabel;
    QString _lastLabel;
    FontExpression _font;
    ScriptExpression _windowWidth;
    ScriptExpression _windowHeight;
    bool _showingPages = false;
    QString _pagesOwner;
    QString _currentPage;
};

} // namespace zentrel
