/*
 * Runs one survey page as a trial, from parsing its question list to recording the answers.
 * prepare draws and numbers the questions, stacks them with captions and buttons in the page frame
 * and sets the scroll height; presentFramesAndGetResponse then shows the widgets and fills in
 * earlier or default answers. _items holds the questions the page can show, _displayedItems those
 * drawn for display. Most settings are looked up on the page first and then on its Survey, which
 * may be absent. Within a survey, recordData fills cells that buildDataCells must have made
 * beforehand.
 */
#include "questions/survey/SurveyPage.h"

#include "data/DataBase.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "values/RandomGenerator.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/ZTRunLoop.h"
#include "stimuli/ZTSet.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"
#include "questions/ZTButton.h"
#include "questions/ZTTextLabel.h"
#include "questions/survey/OptionItem.h"
#include "questions/survey/Survey.h"
#include "questions/survey/SurveyItem.h"

#include <QBoxLayout>
#include <QDebug>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace zentrel {
namespace survey {

namespace {

// Command ids given to the two buttons in layoutNavigationButtons. They come back as the wParam of
// the response event, where isValidResponse looks for kBack.
constexpr quint64 kNext = 5005;
constexpr quint64 kBack = 5006;

// Decides in addMember which elements become questions of the page; a type left out here is
// refused while the question list is parsed.
bool isItemType(int type)
{
    switch (type) {
    case IT_CAPTION:
    case IT_CHECKBOXES:
    case IT_DROPDOWN:
    case IT_IMAGE:
    case IT_LISTBOX:
    case IT_RADIOBUTTONS:
    case IT_SLIDER:
    case IT_TEXTBOX:
        return true;
    default:
        return false;
    }
}

// The trial settings that have no meaning on a page.
bool isRefusedTrialAttribute(int id)
{
    // A setting listed here bypasses the page settings and Trial and goes straight to
    // Element::setAttribute.
    switch (id) {
    case MEM_BEGINRESPONSEFRAME:
    case MEM_BEGINRESPONSETIME:
    case MEM_CORRECTKEYS:
    case MEM_CORRECTRESPONSE:
    case MEM_INPUTDEVICE:
    case MEM_ISCORRECTRESPONSE:
    case MEM_ISVALIDRESPONSE:
    case MEM_MONKEYRESPONSE:
    case MEM_POSTTRIALPAUSE:
    case MEM_POSTTRIALSIGNAL:
    case MEM_PRETRIALPAUSE:
    case MEM_PRETRIALSIGNAL:
    case MEM_RESPONSEFRAME:
    case MEM_RESPONSEINTERRUPT:
    case MEM_RESPONSEMESSAGE:
    case MEM_TRIALDATA:
    case MEM_TRIALDURATION:
    case MEM_VALIDKEYS:
    case MEM_VALIDRESPONSE:
        return true;
    default:
        return false;
    }
}

RunWindow *windowFor(int monitor)
{
    RunWindow *window = RunWindow::forMonitor(monitor);
    return window ? window : g_runWindow;
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) { return int(std::lround(value)); }

Defaults *defaultsOf(const Element *element)
{
    Script *script = element->owningScript() ? element->owningScript() : Script::current();
    return script ? script->defaultsElement() : nullptr;
}

FontExpression defaultsFont(const Element *element)
{
    Defaults *defaults = defaultsOf(element);
    return defaults ? defaults->font() : FontExpression();
}

} // namespace

SurveyPage::SurveyPage(const QString &name) : Trial(IT_SURVEYPAGE, name)
{
    _pageFrame = new QWidget(nullptr, Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    _pageFrame->setObjectName(QStringLiteral("pageFrame"));
    _pageFrame->setContentsMargins(0, 0, 0, 0);
    _pageBox = new QVBoxLayout(_pageFrame);
    _pageBox->setContentsMargins(0, 0, 0, 0);
}

SurveyPage::~SurveyPage()
{
    // Positioned buttons live in the run window's controls, not in the page frame.
    for (ZTButton *button : {_nextButton.data(), _backButton.data()})
        delete button;
    // emptyPageLayouts leaves the row without a parent, and then it has to be deleted here. While
    // it is nested in _pageBox, deleting the page frame takes it along.
    if (_buttonRow && !_buttonRow->parent())
        delete _buttonRow.data();
    delete _pageFrame.data();
}

// Null when the page runs outside a survey, so the lookups below also end in a built-in value or
// the script's defaults.
Survey *SurveyPage::survey() const { return dynamic_cast<Survey *>(parentEvent()); }

void SurveyPage::applyDefaults()
{
    // Trial's defaults go first, so that the device set below is the one that stays.
    Trial::applyDefaults();
    InputDeviceRef own = inputDevice();
    own._device = IN_SURVEYITEM;
    setInputDevice(own);
    // Every page event reaches the page's own test of its items.
    useAnyResponseSet();
}

// ---- Settings ----

bool SurveyPage::setAttribute(const AttributeCommand &command)
{
    if (isRefusedTrialAttribute(command.id))
        return Element::setAttribute(command);
    const QString &value = command.value;
    switch (command.id) {
    case MEM_CAPTION: return parseCaptionAttribute(value, _caption);
    case MEM_SUBCAPTION: return parseCaptionAttribute(value, _subcaption);
    case MEM_ORIENTATION: {
        const bool ok = readTableAttribute(command);
        _orientation = numberSetting(MEM_ORIENTATION);
        // The table can hold 1, but a page refuses it and reports the text as an error.
        if (ok && _orientation == 1) {
            reportScriptError(24, trimBlanks(value));
            return false;
        }
        return ok;
    }
    case MEM_QUESTIONS: {
        Script *script = Script::current() ? Script::current() : owningScript();
        if (!script)
            return false;
        // Remembers where the new items start, so that each is counted once for this page. That
        // count decides whether an item's data column carries the page name.
        const int before = _items.size();
        const int length = sequenceLength(value, command.id);
        if (length < 1)
            return false;
        growSequence(_questions, length);
        // While this flag is set, createSequenceEntry, addToSequence and addMember treat the list
        // as questions and not as trial events. It has to be cleared right after parsing, or a
        // later sequence would be taken for questions too.
        _parsingQuestions = true;
        const bool ok = parseEventSequence(_questions, value, script->surveyItemIndex());
        _parsingQuestions = false;
        for (int i = before; i < _items.size(); ++i)
            _items.at(i)->addPageReference();
        return ok;
    }
    default: {
        bool handled = false;
        const bool ok = _settings.setAttribute(*this, command, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

std::shared_ptr<ZTSet> SurveyPage::createSequenceEntry()
{
    return _parsingQuestions ? std::make_shared<ZTSet>() : Trial::createSequenceEntry();
}

bool SurveyPage::addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position)
{
    return _parsingQuestions ? Event::addToSequence(sequence, set, position)
                             : Trial::addToSequence(sequence, set, position);
}

bool SurveyPage::addMember(Element *element)
{
    if (element && isItemType(element->type())) {
        auto *item = dynamic_cast<SurveyItem *>(element);
        // A question named twice is stored once, yet the call still succeeds, so repeating an item
        // in the list is allowed.
        if (item && !_items.contains(item))
            _items << item;
        return item != nullptr;
    }
    // Inside the question list anything but a question is refused; elsewhere Trial decides.
    if (_parsingQuestions)
        return false;
    return Trial::addMember(element);
}

void SurveyPage::validate()
{
    Trial::validate();
    Script *script = owningScript();
    // Looks for holes in the sequence and reports the first one, counted from 1: an empty entry at
    // index 2 is reported as question 3.
    for (int i = 0; i < _questions.size(); ++i) {
        if (_questions.at(i))
            continue;
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("questions"));
        }
        reportScriptError2(29, QStringLiteral("question"), QString::number(i + 1));
        break;
    }
    // With neither a next button nor a timeout the page would offer no way forward.
    if (!showsNextButton() && !hasTimeout()) {
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("shownextbutton"));
        }
        reportScriptError(127, QStringLiteral("shownextbutton"));
    }
}

// ---- Fallbacks ----

bool SurveyPage::isBackEnabled() const
{
    const Survey *owner = survey();
    // The first page has nothing to go back to, so this test outranks the page's own setting.
    if (!owner || owner->currentPageNumber() <= 1)
        return false;
    if (_settings.showBackButton != -1)
        return _settings.showBackButton == 1;
    return owner->backEnabled();
}

bool SurveyPage::showsNextButton() const
{
    // A value of -1 means the page leaves the choice open. The survey's flag then hides the button
    // when it is 0, and any other value shows it. The number flags below work alike.
    if (_settings.showNextButton != -1)
        return _settings.showNextButton == 1;
    const Survey *owner = survey();
    return !owner || owner->showNextButtonFlag() != 0;
}

bool SurveyPage::showsQuestionNumbers() const
{
    if (_settings.showQuestionNumbers != -1)
        return _settings.showQuestionNumbers == 1;
    const Survey *owner = survey();
    return !owner || owner->showQuestionNumbersFlag() != 0;
}

bool SurveyPage::showsPageNumbers() const
{
    if (_settings.showPageNumbers != -1)
        return _settings.showPageNumbers == 1;
    const Survey *owner = survey();
    return !owner || owner->showPageNumbersFlag() != 0;
}

QString SurveyPage::backLabel() const
{
    if (!_settings.backLabel.isEmpty())
        return _settings.backLabel;
    const Survey *owner = survey();
    return owner && !owner->backLabel().isEmpty() ? owner->backLabel() : QStringLiteral("Back");
}

QString SurveyPage::nextLabel() const
{
    if (!_settings.nextLabel.isEmpty())
        return _settings.nextLabel;
    const Survey *owner = survey();
    return owner && !owner->nextLabel().isEmpty() ? owner->nextLabel() : QStringLiteral("Continue");
}

QString SurveyPage::finishLabel() const
{
    if (!_settings.finishLabel.isEmpty())
        return _settings.finishLabel;
    const Survey *owner = survey();
    return owner && !owner->finishLabel().isEmpty() ? owner->finishLabel() : QStringLiteral("Continue");
}

int SurveyPage::toPixels(const ScriptExpression &expression, int axis)
{
    if (expression.isEmpty())
        return 0;
    ScriptExpression copy = expression;
    return int(copy.evaluate().toPixels(axis, _monitor, UNIT_PCT).number());
}

int SurveyPage::leftMargin()
{
    // The page's setting comes first, then the survey's margin, then a built-in 10 pct. The other
    // margins and the item spacing follow the same pattern with their own defaults.
    if (!_settings.leftMargin.isEmpty())
        return toPixels(_settings.leftMargin, 0);
    if (Survey *owner = survey())
        return owner->leftMargin();
    return toPixels(ScriptExpression(ScriptValue(Measure(10.0, UNIT_PCT))), 0);
}

int SurveyPage::rightMargin()
{
    if (!_settings.rightMargin.isEmpty())
        return toPixels(_settings.rightMargin, 0);
    if (Survey *owner = survey())
        return owner->rightMargin();
    return toPixels(ScriptExpression(ScriptValue(Measure(10.0, UNIT_PCT))), 0);
}

int SurveyPage::topMargin()
{
    if (!_settings.topMargin.isEmpty())
        return toPixels(_settings.topMargin, 1);
    if (Survey *owner = survey())
        return owner->topMargin();
    return toPixels(ScriptExpression(ScriptValue(Measure(8.0, UNIT_PCT))), 1);
}

int SurveyPage::itemSpacing()
{
    if (!_settings.itemSpacing.isEmpty())
        return toPixels(_settings.itemSpacing, 1);
    if (Survey *owner = survey())
        return owner->itemSpacing();
    return toPixels(ScriptExpression(ScriptValue(Measure(5.0, UNIT_PCT))), 1);
}

// Relies on _pageRect, which prepare sets before the items are laid out, since
// SurveyItem::availableWidth ends up here. A 1000 pixel page with margins of 100 on both sides
// leaves 800.
int SurveyPage::contentWidth() { return _pageRect.width() - leftMargin() - rightMargin(); }

FontExpression SurveyPage::pageFont()
{
    if (_settings.font.hasParts())
        return _settings.font;
    if (Survey *owner = survey())
        return owner->pageFont();
    return defaultsFont(this);
}

FontExpression SurveyPage::itemFont()
{
    if (_settings.itemFont.hasParts())
        return _settings.itemFont;
    // An item font set on the survey itself beats the page's general font, so the more specific
    // setting wins over the nearer one. The survey's itemFont() is asked only after that.
    Survey *owner = survey();
    if (owner && owner->ownItemFont().hasParts())
        return owner->ownItemFont();
    if (_settings.font.hasParts())
        return _settings.font;
    if (owner)
        return owner->itemFont();
    return defaultsFont(this);
}

FontExpression SurveyPage::responseFont()
{
    if (_settings.responseFont.hasParts())
        return _settings.responseFont;
    // The order is the page's response font, the survey's own response font, then the page's item
    // font and general font. subcaptionFont goes through the same steps.
    Survey *owner = survey();
    if (owner && owner->ownResponseFont().hasParts())
        return owner->ownResponseFont();
    if (_settings.itemFont.hasParts())
        return _settings.itemFont;
    if (_settings.font.hasParts())
        return _settings.font;
    if (owner)
        return owner->responseFont();
    return defaultsFont(this);
}

FontExpression SurveyPage::subcaptionFont()
{
    if (_settings.subcaptionFont.hasParts())
        return _settings.subcaptionFont;
    Survey *owner = survey();
    if (owner && owner->ownSubcaptionFont().hasParts())
        return owner->ownSubcaptionFont();
    if (_settings.itemFont.hasParts())
        return _settings.itemFont;
    if (_settings.font.hasParts())
        return _settings.font;
    if (owner)
        return owner->subcaptionFont();
    return defaultsFont(this);
}

FontExpression SurveyPage::navigationButtonFont()
{
    if (_settings.navigationButtonFont.hasParts())
        return _settings.navigationButtonFont;
    if (Survey *owner = survey())
        return owner->navigationButtonFont();
    // Unlike the other fonts, this one does not fall back to the script's defaults: without a
    // setting or a survey it is 1.5 pct high.
    FontExpression builtIn;
    builtIn.setHeight(Measure(1.5, UNIT_PCT));
    return builtIn;
}

ZTColor SurveyPage::textColor()
{
    if (!_settings.textColor.isUnset())
        return _settings.textColor.evaluate();
    if (Survey *owner = survey())
        return owner->textColor();
    Defaults *defaults = defaultsOf(this);
    return defaults ? defaults->textColor().evaluate() : ZTColor(0xFF000000u);
}

// ---- Run ----

bool SurveyPage::run(int blockNumber, int trialNumber)
{
    RunWindow *window = windowFor(_monitor);
    if (window)
        window->enterScrollableControls();
    // Its destructor leaves the scrollable controls on whatever path Trial::run ends. The QPointer
    // turns null if the window is destroyed during the run, and nothing is called then.
    struct Leave {
        QPointer<RunWindow> window;
        ~Leave()
        {
            if (window)
                window->leaveScrollableControls();
        }
    } leave{window};
    return Trial::run(blockNumber, trialNumber);
}

void SurveyPage::applyMouseCursor()
{
    setArrowCursor();
    if (g_runLoop)
        g_runLoop->setMouseState(true, true);
}

void SurveyPage::addSpacer(int height)
{
    // The layout takes ownership of the spacer, and emptyPageLayouts deletes it later.
    _pageBox->addItem(new QSpacerItem(1, qMax(0, height), QSizePolicy::Fixed, QSizePolicy::Fixed));
}

void SurveyPage::emptyPageLayouts()
{
    // The page box goes first: taking the nested button row out of it clears the row's parent, so
    // addLayout can nest it again. Entries and spacers are deleted, while labels, frames and
    // buttons live on and are reused.
    for (QLayout *layout : {static_cast<QLayout *>(_pageBox.data()), static_cast<QLayout *>(_buttonRow.data())}) {
        if (!layout)
            continue;
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (!item->layout())
                delete item;
        }
    }
}

bool SurveyPage::prepare()
{
    if (!Trial::prepare())
        return false;
    RunWindow *window = windowFor(_monitor);
    QWidget *controls = window ? window->activeControlWidget() : nullptr;
    emptyPageLayouts();
    if (_pageFrame->parentWidget() != controls)
        _pageFrame->setParent(controls);
    // The bottom margin is 0 because layoutNavigationButtons adds a spacer of topMargin height
    // under the button row.
    _pageFrame->setContentsMargins(leftMargin(), topMargin(), rightMargin(), 0);
    QPalette palette = _pageFrame->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::WindowText, textColor().toQColor());
    _pageFrame->setPalette(palette);
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int monitorWidth = display ? display->canvasWidth(_monitor) : 0;
    const int monitorHeight = display ? display->canvasHeight(_monitor) : 0;
    // Set before the items are prepared, since contentWidth is computed from it. The height is at
    // least 1 even without a display.
    _pageRect = QRect(0, 0, monitorWidth, qMax(1, monitorHeight));
    _lastResponseEvent.reset();

    layoutPageCaption();

    Survey *owner = survey();
    // Questions are drawn only while the list is empty. A page prepared again with its list intact
    // shows the same questions under the same numbers, because _firstQuestionNumber is kept as
    // well.
    if (_displayedItems.isEmpty()) {
        _firstQuestionNumber = owner ? owner->questionNumber() + 1 : _questionCounter + 1;
        _questionCounter = _firstQuestionNumber;
        for (const std::shared_ptr<ZTSet> &set : qAsConst(_questions)) {
            if (!set)
                continue;
            // A set in this mode is drained: the loop calls next until it yields no member. Any
            // other set gives one member. Members that are not survey items are passed over.
            const bool sequence = set->mode == 15;
            Element *member = nullptr;
            do {
                member = nullptr;
                if (!set->next(member) || !member)
                    break;
                if (auto *item = dynamic_cast<SurveyItem *>(member))
                    _displayedItems << item;
            } while (sequence);
        }
    }
    _positionedWidgets.clear();
    // Counting starts one below the first number and rises with numbered items only. If the survey
    // stands at 4, a numbered, an unnumbered and another numbered item get 5, -1 and 6, and 6 is
    // handed on as the last number. With no numbered item the count stays at 4.
    int q = _firstQuestionNumber - 1;
    const int spacing = itemSpacing();
    for (int i = 0; i < _displayedItems.size(); ++i) {
        SurveyItem *item = _displayedItems.at(i);
        if (item->isNumbered())
            ++q;
        if (!item->prepare(this, item->isNumbered() ? q : -1, _pageFrame, _monitor)) {
            reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("item->prepare(this, qnumber, _pageFrame, _monitor)")),
                              446, "ZTRuntime\\survey\\SurveyPage");
            return false;
        }
        // An item in the normal flow joins the page box. A positioned one stays out of it and
        // takes the rectangle its own prepare computed; it is listed so that the page height,
        // showing and hiding take it into account.
        if (item->usesDefaultPosition()) {
            _pageBox->addWidget(item->frameWidget(), 0, Qt::AlignLeft);
            if (i + 1 < _displayedItems.size())
                addSpacer(spacing);
        } else if (QWidget *frame = item->frameWidget()) {
            _positionedWidgets << QPointer<QWidget>(frame);
            frame->setGeometry(item->rect());
        }
    }
    _lastQuestionNumber = q;
    // Takes up the spare height, so that on a short page the button row added next sits at the
    // bottom.
    _pageBox->addStretch(1);
    if (!layoutNavigationButtons())
        return false;

    // Lifts the fixed size set by an earlier call, which would otherwise bound the new one.
    _pageFrame->setMinimumSize(0, 0);
    _pageFrame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    _pageFrame->setFixedWidth(monitorWidth);
    // The page becomes as tall as the largest of the canvas, the lowest positioned widget and the
    // layout. With a canvas of 800, a widget ending at 949 and a layout of 900, bottom is max(799,
    // 949, 899) = 949 and the content height 950. A QRect's bottom is its last pixel row, hence
    // the - 1 and + 1.
    int bottom = monitorHeight - 1;
    for (const QPointer<QWidget> &widget : qAsConst(_positionedWidgets)) {
        if (widget)
            bottom = qMax(bottom, widget->geometry().bottom());
    }
    int hinted = _pageFrame->sizeHint().height();
    // Wrapped captions can need more height at this width than the size hint tells.
    if (_pageBox->hasHeightForWidth())
        hinted = qMax(hinted, _pageBox->heightForWidth(monitorWidth));
    _pageFrame->resize(monitorWidth, hinted);
    bottom = qMax(bottom, _pageFrame->height() - 1);
    _pageRect.setBottom(bottom);
    _pageFrame->setFixedHeight(_pageRect.bottom() - _pageRect.top() + 1);
    if (display)
        display->canvasRectToWindow(_pageRect, _monitor);
    _pageFrame->move(_pageRect.topLeft());
    if (window)
        window->setContentHeight(_pageRect.bottom() - _pageRect.top() + 1);
    qDebug() << "_pageFrame=" << _pageFrame.data() << " _pageRect=" << _pageRect
             << " contentHeight=" << _pageRect.height();

    // Hands the last number on, so that numbering continues from it. Without a survey the page
    // keeps the count itself for its next draw.
    if (owner)
        owner->setQuestionNumber(_lastQuestionNumber);
    else
        _questionCounter = _lastQuestionNumber;
    return true;
}

void SurveyPage::layoutPageCaption()
{
    const Survey *owner = survey();
    const int pageNumber = owner ? owner->currentPageNumber() : 1;
    _displayCaption.clear();
    if (!_caption.isEmpty()) {
        expandInlineExpressions(_caption, _displayCaption, expressionCache());
        // Page 2 with the caption Health shows "2) Health"; without a caption the number stands
        // alone.
        if (showsPageNumbers())
            _displayCaption = QStringLiteral("%1) %2").arg(pageNumber).arg(_displayCaption);
    } else if (showsPageNumbers()) {
        _displayCaption = QStringLiteral("%1").arg(pageNumber);
    }
    const QColor colour = textColor().toQColor();
    const auto colourLabel = [&colour](ZTTextLabel *label) {
        QPalette palette = label->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setBrush(group, label->foregroundRole(), colour);
        label->setPalette(palette);
    };
    if (!_displayCaption.isEmpty()) {
        if (!_captionLabel) {
            _captionLabel = new ZTTextLabel(_pageFrame);
            _captionLabel->setObjectName(QStringLiteral("captionLabel"));
        }
        const ZTFont font = pageFont().evaluate();
        _captionLabel->setup(_displayCaption, font.isUnset() ? QFont() : font.toQFont(_monitor), Qt::AlignLeft, true);
        colourLabel(_captionLabel);
        _captionLabel->show();
        _pageBox->addWidget(_captionLabel, 0);
        // The gap depends on what follows: _subcaptionGap before a subcaption, _captionGap
        // otherwise.
        addSpacer(toPixels(_subcaption.isEmpty() ? _captionGap : _subcaptionGap, 1));
    } else if (_captionLabel) {
        _captionLabel->hide();
    }
    if (!_subcaption.isEmpty()) {
        QString shown;
        expandInlineExpressions(_subcaption, shown, expressionCache());
        if (!_subcaptionLabel) {
            _subcaptionLabel = new ZTTextLabel(_pageFrame);
            _subcaptionLabel->setObjectName(QStringLiteral("subCaptionLabel"));
        }
        const ZTFont font = subcaptionFont().evaluate();
        _subcaptionLabel->setup(shown, font.isUnset() ? QFont() : font.toQFont(_monitor), Qt::AlignLeft, true);
        colourLabel(_subcaptionLabel);
        _subcaptionLabel->show();
        _pageBox->addWidget(_subcaptionLabel, 0);
        addSpacer(toPixels(_captionGap, 1));
    } else if (_subcaptionLabel) {
        _subcaptionLabel->hide();
    }
}

void SurveyPage::placeButton(ZTButton *button, const ScriptExpression &pageX, const ScriptExpression &pageY,
                             const ScriptExpression &surveyX, const ScriptExpression &surveyY)
{
    // Each axis falls back from the page to the survey separately, so x may come from one and y
    // from the other. If either is still empty, the button goes into the row under the questions.
    const ScriptExpression &x = pageX.isEmpty() ? surveyX : pageX;
    const ScriptExpression &y = pageY.isEmpty() ? surveyY : pageY;
    if (x.isEmpty() || y.isEmpty()) {
        if (!_buttonRow) {
            _buttonRow = new QHBoxLayout;
            _buttonRow->setContentsMargins(0, 0, 0, 0);
        }
        _buttonRow->addWidget(button, 0, Qt::AlignCenter);
        return;
    }
    RunWindow *window = windowFor(_monitor);
    // A positioned button hangs in the window's control widget and not in the page frame. A change
    // of parent hides it, and presentFramesAndGetResponse shows it again through
    // _positionedWidgets.
    if (QWidget *controls = window ? window->activeControlWidget() : nullptr)
        button->setParent(controls);
    _positionedWidgets << QPointer<QWidget>(button);
    // Uses the button's present size, so setup has to run before placeButton.
    QRect rect(QPoint(toPixels(x, 0), toPixels(y, 1)), button->size());
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->canvasRectToWindow(rect, _monitor);
    button->move(rect.topLeft());
}

bool SurveyPage::layoutNavigationButtons()
{
    if (!_nextButton) {
        _nextButton = new ZTButton(this, _pageFrame);
        _nextButton->setObjectName(QStringLiteral("nextButton"));
    }
    Survey *owner = survey();
    // Replaces the survey's settings when there is no survey. The references below may point into
    // it, so it has to live until the end of the method.
    const PairSettings empty;
    const PairSettings &surveyPairs = owner ? owner->pairs() : empty;
    const PairSettings &own = _settings.pairs;
    const ScriptExpression &widthSetting = own._buttonWidth.isEmpty() ? surveyPairs._buttonWidth : own._buttonWidth;
    const ScriptExpression &heightSetting = own._buttonHeight.isEmpty() ? surveyPairs._buttonHeight : own._buttonHeight;
    const FontExpression fontSetting = navigationButtonFont();
    FontExpression evaluating = fontSetting;
    const ZTFont font = evaluating.evaluate();
    int w = 0;
    int h = 0;
    ScriptExpression widthCopy = widthSetting;
    ScriptExpression heightCopy = heightSetting;
    // A given size counts when width and height are both set and neither evaluates to false.
    // Otherwise both are measured from the labels.
    if (!widthCopy.isEmpty() && !heightCopy.isEmpty() && widthCopy.evaluate().toBool()
        && heightCopy.evaluate().toBool()) {
        w = toPixels(widthSetting, 0);
        h = toPixels(heightSetting, 1);
    } else {
        // Measuring all three labels gives both buttons one size, which does not depend on whether
        // the next or the finish label is shown.
        for (const QString &label : {backLabel(), nextLabel(), finishLabel()}) {
            const QSize size = measureText(label, font, _monitor, QSize(), QStyle::CT_PushButton);
            w = qMax(w, size.width());
            h = qMax(h, size.height());
        }
        // Adds a tenth as padding: 80 by 25 becomes 88 by 28, since 2.5 is rounded to 3.
        w += roundHalfAway(w / 10.0);
        h += roundHalfAway(h / 10.0);
    }
    const ScriptValue width(Measure(w, UNIT_PX));
    const ScriptValue height(Measure(h, UNIT_PX));
    // A page outside a survey counts as the last one and shows the finish label.
    const bool last = !owner || owner->isLastPage();
    _nextButton->setup(_pageFrame, width, height, last ? finishLabel() : nextLabel(), font, int(kNext),
                       WM_SURVEYPAGE, _monitor, true);
    _nextButton->setVisible(showsNextButton());
    if (!_backButton) {
        _backButton = new ZTButton(this, _pageFrame);
        _backButton->setObjectName(QStringLiteral("backButton"));
    }
    _backButton->setup(_pageFrame, width, height, backLabel(), font, int(kBack), WM_SURVEYPAGE, _monitor, true);
    const bool back = isBackEnabled();
    _backButton->setVisible(back);
    // A button that is not shown is not placed either, so it takes no room. Back is placed before
    // next, which sets their order in the row.
    if (back)
        placeButton(_backButton, _settings.pairs._backButtonX, _settings.pairs._backButtonY, surveyPairs._backButtonX,
                    surveyPairs._backButtonY);
    if (showsNextButton())
        placeButton(_nextButton, _settings.pairs._nextButtonX, _settings.pairs._nextButtonY, surveyPairs._nextButtonX,
                    surveyPairs._nextButtonY);
    // The row is empty when the buttons are positioned or hidden, and then no space is reserved
    // for it.
    if (_buttonRow && _buttonRow->count() > 0) {
        addSpacer(itemSpacing());
        _pageBox->addLayout(_buttonRow);
        addSpacer(topMargin());
    }
    return true;
}

bool SurveyPage::presentFramesAndGetResponse()
{
    for (SurveyItem *item : qAsConst(_displayedItems))
        item->showWidget();
    _pageFrame->show();
    _pageFrame->raise();
    if (!_displayedItems.isEmpty())
        _displayedItems.first()->setFocus();
    restoreAnswers();
    // Positioned widgets lie beside the page frame in the control widget, not inside it. The frame
    // has just been raised, so they must be raised after it or it would cover them.
    for (const QPointer<QWidget> &widget : qAsConst(_positionedWidgets)) {
        if (widget) {
            widget->raise();
            widget->show();
        }
    }
    if (_backButton && isBackEnabled())
        _backButton->raise();
    if (_nextButton && showsNextButton())
        _nextButton->raise();
    return Trial::presentFramesAndGetResponse();
}

void SurveyPage::restoreAnswers()
{
    for (SurveyItem *item : qAsConst(_displayedItems)) {
        for (int j = 0; j < item->responseColumnCount(); ++j) {
            const QString name = item->updateDataColumnName(j, this);
            // A recorded answer wins, for instance when the page is shown again. An empty cell
            // leads to the default, and without a default the control is cleared, which removes
            // what an earlier showing left in it.
            const QString recorded = cellValue(name + QStringLiteral("_response"));
            if (!recorded.isEmpty())
                item->setResponse(j, recorded);
            else if (item->defaultResponse().isEmpty())
                item->setResponse(j, QString());
            else {
                ScriptExpression expression = item->defaultResponse();
                item->applyDefaultResponse(j, expression.evaluate().toString());
            }
        }
    }
}

void SurveyPage::finishTrial()
{
    if (!isPrepared())
        return;
    Trial::finishTrial();
    if (_pageFrame)
        _pageFrame->hide();
    // These are not children of the page frame, so hiding the frame does not hide them.
    for (const QPointer<QWidget> &widget : qAsConst(_positionedWidgets)) {
        if (widget)
            widget->hide();
    }
    emptyPageLayouts();
    if (RunWindow *window = windowFor(_monitor))
        window->resetContentHeight();
}

// ---- Responses ----

bool SurveyPage::isValidResponse(QEvent *event)
{
    const auto *z = dynamic_cast<const ZTEvent *>(event);
    // Keeps a copy, so that nothing later depends on how long the caller's event lives.
    _lastResponseEvent = z ? std::make_unique<ZTEvent>(*z) : nullptr;
    // Going back skips the checks, so the page can be left with required questions unanswered.
    if (z && z->wParam() == kBack)
        return true;
    // Stops at the first invalid item, which gets the focus and is scrolled into view. Later items
    // are not tested in this pass, so their captions keep the colour they had.
    for (SurveyItem *item : qAsConst(_displayedItems)) {
        if (item->validateResponse())
            continue;
        if (QWidget *frame = item->frameWidget()) {
            frame->setFocus(Qt::OtherFocusReason);
            if (RunWindow *window = windowFor(_monitor))
                window->scrollToWidget(frame);
        }
        return false;
    }
    return true;
}

bool SurveyPage::isCorrectResponse(QEvent *event)
{
    Q_UNUSED(event)
    for (SurveyItem *item : qAsConst(_displayedItems)) {
        if (!item->isCorrectResponse())
            return false;
    }
    return true;
}

QString SurveyPage::response() const
{
    // While recordData runs, this is the answer being written, and trialCode gives its column name
    // in the same way. At other times the page's last item answers.
    if (_currentColumnItem)
        return _currentColumnItem->response(_currentColumn);
    return _items.isEmpty() ? QString() : _items.last()->response(0);
}

QString SurveyPage::trialCode() const
{
    if (_currentColumnItem)
        return _currentColumnName;
    return Trial::trialCode();
}

void SurveyPage::recordData()
{
    Script *script = owningScript() ? owningScript() : Script::current();
    DataManager *data = script ? script->dataElement() : nullptr;
    Survey *owner = survey();
    // A page without questions records a row of its own outside a survey and nothing inside one.
    if (_items.isEmpty()) {
        if (!owner && data)
            data->recordTrialData(this);
        return;
    }
    for (SurveyItem *item : qAsConst(_items)) {
        for (int j = 0; j < item->responseColumnCount(); ++j) {
            // response() and trialCode() read these members, so they are set before the column is
            // recorded.
            _currentColumnItem = item;
            _currentColumn = j;
            _currentColumnName = item->updateDataColumnName(j, this);
            // Inside a survey the answers go into the page's cells, found by name without regard
            // to case; a name with no cell is not stored. The latency is the page's, so its items
            // share one value.
            if (owner) {
                const QString response = item->response(j);
                const QString latencyText = QString::number(latency());
                for (QPair<QString, QString> &cell : _dataCells) {
                    if (cell.first.compare(_currentColumnName + QStringLiteral("_response"), Qt::CaseInsensitive) == 0)
                        cell.second = response;
                    else if (cell.first.compare(_currentColumnName + QStringLiteral("_latency"), Qt::CaseInsensitive)
                             == 0)
                        cell.second = latencyText;
                }
            } else if (data) {
                // Outside a survey each response column is recorded separately, judged by its own
                // item.
                setJudgement(item->isCorrectResponse(), false);
                data->recordTrialData(this);
            }
        }
    }
    _currentColumnItem = nullptr;
    _currentColumn = 0;
}

QEvent *SurveyPage::generateMonkeyResponse(bool wantCorrect)
{
    Q_UNUSED(wantCorrect)
    quint64 wParam = showsNextButton() ? kNext : 0;
    const Script *script = owningScript() ? owningScript() : Script::current();
    // Going back is tried in one monkey mode alone, if the page allows it, on a draw of 10 or less
    // between 1 and 100. Otherwise the event carries the next button's id, or 0 when that button
    // is not shown.
    if (isBackEnabled() && script && script->monkeyMode().compare(QLatin1String("monkeysceencapture"), Qt::CaseInsensitive) == 0) {
        RandomGenerator generator;
        if (generator.uniform(1, 100) <= 10)
            wParam = kBack;
    }
    return new ZTEvent(IN_SURVEYITEM, wParam, qint64(0));
}

void SurveyPage::generateMonkeyResponses()
{
    for (SurveyItem *item : qAsConst(_displayedItems))
        item->generateMonkeyResponse();
}

// ---- Data cells ----

void SurveyPage::buildDataCells()
{
    if (_dataCellsBuilt)
        return;
    // Set before the branch targets are visited, or two pages that branch to each other would call
    // this without end.
    _dataCellsBuilt = true;
    for (SurveyItem *item : qAsConst(_items)) {
        for (int j = 0; j < item->responseColumnCount(); ++j) {
            // recordData and restoreAnswers look the cell up by this name later, so it must be
            // final here. If a second page took in the item afterwards, age would turn into p1_age
            // and its cell would no longer be found.
            const QString name = item->updateDataColumnName(j, this);
            _dataCells << qMakePair(name + QStringLiteral("_response"), QString());
            _dataCells << qMakePair(name + QStringLiteral("_latency"), QString());
        }
    }
    QList<Element *> targets;
    collectBranchElements(targets);
    for (Element *element : qAsConst(targets)) {
        if (auto *page = dynamic_cast<SurveyPage *>(element))
            page->buildDataCells();
    }
}

QStringList SurveyPage::cellNames(QList<SurveyPage *> &visited) const
{
    QStringList names;
    // The visited list is shared by the whole walk, so a page reached through several branches
    // contributes its cells once and a circle of branches ends.
    if (visited.contains(const_cast<SurveyPage *>(this)))
        return names;
    visited << const_cast<SurveyPage *>(this);
    for (const QPair<QString, QString> &cell : _dataCells)
        names << cell.first;
    QList<Element *> targets;
    const_cast<SurveyPage *>(this)->collectBranchElements(targets);
    for (Element *element : qAsConst(targets)) {
        if (auto *page = dynamic_cast<SurveyPage *>(element))
            names << page->cellNames(visited);
    }
    return names;
}

QStringList SurveyPage::cellValues(QList<SurveyPage *> &visited) const
{
    QStringList values;
    if (visited.contains(const_cast<SurveyPage *>(this)))
        return values;
    // Visits the pages in the same order as cellNames, so that a value's position matches that of
    // its name. Both walks have to start with an empty visited list.
    visited << const_cast<SurveyPage *>(this);
    for (const QPair<QString, QString> &cell : _dataCells)
        values << dataCellText(cell.second, QStringLiteral("\t"));
    QList<Element *> targets;
    const_cast<SurveyPage *>(this)->collectBranchElements(targets);
    for (Element *element : qAsConst(targets)) {
        if (auto *page = dynamic_cast<SurveyPage *>(element))
            values << page->cellValues(visited);
    }
    return values;
}

QString SurveyPage::cellValue(const QString &name) const
{
    for (const QPair<QString, QString> &cell : _dataCells) {
        // A cell that exists but was never filled gives a non-null string, so a null result means
        // that no cell has this name.
        if (cell.first.compare(name, Qt::CaseInsensitive) == 0)
            return cell.second.isNull() ? QStringLiteral("") : cell.second;
    }
    return QString();
}

// ---- Properties ----

bool SurveyPage::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (readUsedSetting(*this, propertyId, value))
        return true;
    switch (propertyId) {
    case PROP_BACKLABEL: value = backLabel(); return true;
    case PROP_NEXTLABEL: value = nextLabel(); return true;
    case PROP_FINISHLABEL: value = finishLabel(); return true;
    case PROP_CAPTION: value = _caption; return true;
    case PROP_SUBCAPTION: value = _subcaption; return true;
    case PROP_CURRENTQUESTIONNUMBER: value = qint64(_questionCounter); return true;
    case PROP_FONTHEIGHT: value = pageFont().evaluate().height(); return true;
    case PROP_NAVIGATIONBUTTONHEIGHT:
    case PROP_NAVIGATIONBUTTONWIDTH: {
        const bool heightWanted = propertyId == PROP_NAVIGATIONBUTTONHEIGHT;
        // Asks the page and then the survey. With neither, the value stays unset; the size
        // measured from the labels is not reported.
        ScriptExpression own = heightWanted ? _settings.pairs._buttonHeight : _settings.pairs._buttonWidth;
        if (own.isEmpty() && survey())
            own = heightWanted ? survey()->pairs()._buttonHeight : survey()->pairs()._buttonWidth;
        value = own.isEmpty() ? ScriptValue() : own.evaluate();
        return true;
    }
    case PROP_SELECTEDCOUNT: {
        qint64 count = 0;
        // Adds up the items that know this property, over the whole of _items and not just the
        // displayed ones.
        for (SurveyItem *item : qAsConst(_items)) {
            ScriptValue selected;
            if (item->getProperty(PROP_SELECTEDCOUNT, selected, -1))
                count += selected.toInteger();
        }
        value = count;
        return true;
    }
    // The two button flags are returned as set on the page, where -1 means no choice was made. The
    // two number flags after them give the setting in force as 0 or 1.
    case PROP_SHOWBACKBUTTON: value = qint64(_settings.showBackButton); return true;
    case PROP_SHOWNEXTBUTTON: value = qint64(_settings.showNextButton); return true;
    case PROP_SHOWPAGENUMBERS: value = qint64(showsPageNumbers() ? 1 : 0); return true;
    case PROP_SHOWQUESTIONNUMBERS: value = qint64(showsQuestionNumbers() ? 1 : 0); return true;
    default: return Trial::getProperty(propertyId, value, index);
    }
}

bool SurveyPage::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The page settings get the first try, then the captions, then Trial. A new caption appears
    // when prepare next builds the labels.
    if (_settings.setProperty(propertyId, value))
        return true;
    switch (propertyId) {
    case PROP_CAPTION: _caption = value.toString(); return true;
    case PROP_SUBCAPTION: _subcaption = value.toString(); return true;
    default: return Trial::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
