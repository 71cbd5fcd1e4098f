// The script's one instruct element: how instruction pages are shown, paged and timed. It lays
// out a window-sized frame over the run window with the page on top and a Previous and a
// Continue button below, waits for keys, buttons or port input, reads pages aloud on request
// and records a data row when the script is aborted during a page.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"
#include "script/ScriptSupport.h"
#include "values/ZTColor.h"
#include "model/ZTKeywords.h"
#include "media/VoiceOver.h"
#include "questions/ZTButton.h"

#include <QList>
#include <QPointer>
#include <QRect>

class QEvent;
class QGridLayout;
class QWidget;

namespace zentrel {

class Page;
class ValidResponseValues;
class ZTButton;
class ZTFontBase;

// The interface of the instruction page windows: one shared window per page class.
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
    Instruct();
    ~Instruct() override;

    // Takes the defaults element's input device before the element's own attributes.
    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // The automatic responder's next or previous response of the page shown; forceNext always
    // pages forward.
    virtual QEvent *generateMonkeyResponse(bool forceNext);
    virtual void showTextPage(Element *owner, const QString &text);
    virtual void showInstructionPages(Element *owner, const QList<Element *> &pages);
    virtual bool captureScreen();

    QString currentPageName() const;
    QString ownerName() const;
    bool usesKeyboard() const { return _inputDevice._device == IN_KEYBOARD; }
    bool isShowing() const { return _showing; }
    // A page is shown and its answer awaited.
    bool isAwaitingPage() const { return _awaitingPage; }
    // The waits for a page's answer begun so far: one per showing of a page.
    int pageWaitCount() const { return _pageWaitCount; }
    int currentPage() const { return _currentPage; }

    ValidResponseValues *nextKeys() const { return _nextKeys; }
    ValidResponseValues *previousKeys() const { return _previousKeys; }
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    bool hidesCursor() const { return _hideCursor; }
    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }
    const QString &nextLabel() const { return _nextLabel; }
    const QString &previousLabel() const { return _previousLabel; }
    const QString &lastLabel() const { return _lastLabel; }
    const QString &nextKeyName() const { return _nextKeyName; }
    const QString &previousKeyName() const { return _previousKeyName; }
    const FontExpression &font() const { return _font; }
    const ScriptExpression &windowWidth() const { return _windowWidth; }
    const ScriptExpression &windowHeight() const { return _windowHeight; }
    const QRect &pageRect() const { return _pageRect; }
    ZTButton *nextButton() const { return _nextButton; }
    ZTButton *previousButton() const { return _previousButton; }
    QWidget *container() const { return _container; }

    // While pages are on screen (or named so by a test): media results are named after them.
    bool isShowingPages() const { return _showing || _testShowing; }
    void setShowingPagesForTesting(bool showing, const QString &owner, const QString &page)
    {
        _testShowing = showing;
        _testOwner = owner;
        _testPage = page;
    }

    // The display name of the key a /nextkey or /prevkey value names; empty when it names none.
    static QString parseKeyName(const QString &value);

    void layoutPages();

private:
    // The element's own Continue and Previous buttons page, with the cursor hidden or shown.
    void pageByButtons(bool hideCursor);
    void updateButtons();
    bool waitForPageResponse();
    bool takePageEvent(const QEvent *event);
    QString buttonText() const;
    int toPixels(ScriptExpression &expression, int axis) const;

    FontExpression _buttonFont;
    ScriptExpression _windowHeight;
    ScriptExpression _windowWidth;
    QRect _pageRect;
    int _currentPage = 0;
    FontExpression _font;
    ColorExpression _screenColor;
    ColorExpression _textColor;
    InputDeviceRef _inputDevice;
    bool _hideCursor = true;
    QPointer<ZTButton> _nextButton;
    QPointer<ZTButton> _previousButton;
    QRect _nextButtonRect;
    QRect _previousButtonRect;
    QString _previousLabel;
    QString _lastLabel;
    QString _nextLabel;
    QString _nextKeyName;
    QString _previousKeyName;
    ValidResponseValues *_nextKeys = nullptr;      // owned by the script
    ValidResponseValues *_previousKeys = nullptr;  // owned by the script
    ScriptExpression _wait;
    ScriptExpression _timeout;
    qint64 _pageTimeout = 0;
    const QList<Element *> *_pages = nullptr;
    Element *_owner = nullptr;  // not owned: the event showing the pages
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
    QPointer<QGridLayout> _layout;
    QPointer<QWidget> _container;
    bool _showing = false;
    bool _awaitingPage = false;
    int _pageWaitCount = 0;
    int _monitor = 0;
    int _minimumFontPixels = -1;
    bool _testShowing = false;
    QString _testOwner;
    QString _testPage;
};

} // namespace zentrel
