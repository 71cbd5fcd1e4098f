/*
 * Reads the settings that survey questions share, lays their captions out in a frame widget and
 * judges the answer given. Settings stay unevaluated expressions until prepare turns them into
 * pixels, fonts and colours, so a script can change them between two showings. prepare stores the
 * page and monitor before it builds anything, since captions, widths and positions are computed
 * from them. The flag _laidOut ties layout and answer together: while it is set, response asks
 * cacheResponses for a fresh value, and removeWidgets takes a last copy before clearing it.
 */
#include "questions/survey/SurveyItem.h"

#include "graphics/GraphicsBase.h"
#include "flow/List.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "app/RunWindow.h"
#include "questions/ZTTextLabel.h"
#include "questions/survey/SurveyPage.h"

#include <QBoxLayout>
#include <QDebug>
#include <QVBoxLayout>
#include <QWidget>

namespace zentrel {
namespace survey {

namespace {

// A bare number means a percentage here: 40 becomes 40 pct, while 40 px keeps its unit.
Measure pctWhenUnitless(const ScriptValue &value)
{
    const Measure m = value.toMeasure();
    return m.unit() == UNIT_NONE ? Measure(m.number(), UNIT_PCT) : m;
}

// Falls back to g_runWindow when the monitor has no window of its own. With neither, the result is
// null and a positioned item gets no parent widget.
QWidget *controlWidgetFor(int monitor)
{
    RunWindow *window = RunWindow::forMonitor(monitor);
    if (!window)
        window = g_runWindow;
    return window ? window->activeControlWidget() : nullptr;
}

QFont qtFont(FontExpression font, int monitor)
{
    const ZTFont evaluated = font.evaluate();
    return evaluated.isUnset() ? QFont() : evaluated.toQFont(monitor);
}

} // namespace

SurveyItem::SurveyItem(int type, const QString &name) : Element(type, name) { construct(); }

SurveyItem::SurveyItem(int type, PropertyBag *parent, const QString &name, bool owned)
    : Element(type, parent, name, owned)
{
    construct();
}

// Both constructors end here, so the item has its response sets, frame and boxes before the first
// setting is parsed.
void SurveyItem::construct()
{
    // Outside a Script the sets belong to no one else.
    _ownsResponseSets = Script::current() == nullptr;
    _correctResponses = new CorrectResponseValues(this);
    _validResponses = new ValidResponseValues(this);
    _validResponses->setCorrectValues(_correctResponses);
    _frame = new QWidget;
    _frame->setObjectName(QStringLiteral("controlFrame"));
    _frame->setContentsMargins(0, 0, 0, 0);
    _itemBox = new QBoxLayout(QBoxLayout::TopToBottom, _frame);
    _itemBox->setObjectName(QStringLiteral("controlFrameLayout"));
    _itemBox->setContentsMargins(0, 0, 0, 0);
    _captionBox = new QVBoxLayout;
    _captionBox->setContentsMargins(0, 0, 0, 0);
    // The caption box has no parent until layoutCaption nests it in _itemBox, and loses it again
    // when emptyLayout takes it out. Registering it lets the destructor find it in either state.
    keepLayout(_captionBox);
}

SurveyItem::~SurveyItem()
{
    // Deleting the frame also deletes its child labels and _itemBox with any box nested in it, and
    // their QPointers then read null. The loop is left with boxes that have no parent, so none is
    // deleted twice.
    delete _frame.data();
    for (const QPointer<QLayout> &layout : qAsConst(_ownLayouts)) {
        if (layout && !layout->parent())
            delete layout.data();
    }
    if (_ownsResponseSets) {
        delete _validResponses;
        delete _correctResponses;
    }
}

// Deleting a QLayoutItem frees the entry and not the widget it stands for, so labels and controls
// stay children of the frame and can be added again.
void SurveyItem::emptyLayout(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Nested boxes are the item's own and are filled again at the next layout.
        if (!item->layout())
            delete item;
    }
}

// ---- Settings ----

bool SurveyItem::setAttribute(const AttributeCommand &command)
{
    const QString &value = command.value;
    switch (command.id) {
    case MEM_CAPTION: return parseCaptionAttribute(value, _caption);
    case MEM_SUBCAPTION: return parseCaptionAttribute(value, _subcaption);
    case MEM_VALIDRESPONSE: return parseResponseList(this, value, _validResponses, IN_SURVEYPAGE);
    case MEM_CORRECTRESPONSE: return parseResponseList(this, value, _correctResponses, IN_SURVEYPAGE);
    case MEM_MONKEYRESPONSE: return parseMonkeyResponseAttribute(this, value, _monkeyResponses);
    case MEM_DEFAULTRESPONSE: return _defaultResponse.parse(this, trimBlanks(value));
    case MEM_REQUIRED: return _required.parse(this, trimBlanks(value));
    case MEM_FONTSTYLE: return parseFontStyleAttribute(_captionFont, this, value);
    case MEM_RESPONSEFONTSTYLE: return parseFontStyleAttribute(_responseFont, this, value);
    case MEM_SUBCAPTIONFONTSTYLE: return parseFontStyleAttribute(_subcaptionFont, this, value);
    case MEM_TXCOLOR: return _textColor.parse(this, trimBlanks(value));
    case MEM_ORIENTATION: {
        const bool ok = readTableAttribute(command);
        _orientation = numberSetting(MEM_ORIENTATION);
        return ok;
    }
    default: {
        bool handled = false;
        // The handled flag tells a pair setting that failed to parse, whose failure is returned,
        // from an attribute that is no pair at all, which goes on to the table.
        const bool ok = readPairAttribute(command, _pairs, handled);
        return handled ? ok : readTableAttribute(command);
    }
    }
}

void SurveyItem::validate()
{
    Element::validate();
    // Orientation 1 is accepted for radio buttons and checkboxes alone. The attribute is set on
    // the script first because the error call itself does not name it.
    if (_orientation == 1 && type() != IT_RADIOBUTTONS && type() != IT_CHECKBOXES) {
        if (Script *script = owningScript()) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("orientation"));
        }
        reportScriptError(ErrNotValidSetting, QString());
    }
}

// ---- Helpers ----

int SurveyItem::toPixels(const ScriptExpression &expression, int axis)
{
    if (expression.isEmpty())
        return 0;
    // The parameter is const, so a copy is evaluated. The int conversion drops the fraction: 19.8
    // pixels becomes 19.
    ScriptExpression copy = expression;
    return int(copy.evaluate().toPixels(axis, _monitor, UNIT_PCT).number());
}

bool SurveyItem::isRequired() { return !_required.isEmpty() && _required.evaluate().toBool(); }

bool SurveyItem::drawMonkeyValue(QString &value)
{
    if (!_monkeyResponses || _monkeyResponses->itemCount() == 0)
        return false;
    // A draw that returns null still counts as a value: an empty text is passed on and the result
    // is true. False means a missing or empty list, and value is then left untouched.
    const ScriptValue *drawn = _monkeyResponses->select(true);
    expandInlineExpressions(drawn ? drawn->toString() : QString(), value, expressionCache());
    return true;
}

QString SurveyItem::defaultResponseText()
{
    return _defaultResponse.isEmpty() ? QString() : _defaultResponse.evaluate().toString();
}

FontExpression SurveyItem::captionFont()
{
    if (_captionFont.hasParts())
        return _captionFont;
    return _page ? _page->itemFont() : _defaultCaptionFont;
}

// An item with its own caption font but no response font uses the caption font for its answers
// too, ahead of the page's fonts. subcaptionFont follows the same order.
FontExpression SurveyItem::responseFont()
{
    if (_responseFont.hasParts())
        return _responseFont;
    if (_captionFont.hasParts())
        return _captionFont;
    return _page ? _page->responseFont() : _defaultResponseFont;
}

FontExpression SurveyItem::subcaptionFont()
{
    if (_subcaptionFont.hasParts())
        return _subcaptionFont;
    if (_captionFont.hasParts())
        return _captionFont;
    return _page ? _page->subcaptionFont() : _defaultSubcaptionFont;
}

ZTColor SurveyItem::textColor()
{
    if (!_textColor.isUnset())
        return _textColor.evaluate();
    return _page ? _page->textColor() : ZTColor(0xFF000000u);
}

void SurveyItem::applyTextColor(QWidget *widget)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    const QColor color = textColor().toQColor();
    // All three groups get the colour, otherwise the text could change its shade when the widget
    // is disabled or its window becomes inactive.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, widget->foregroundRole(), color);
    widget->setPalette(palette);
}

// ---- Layout ----

bool SurveyItem::prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor)
{
    // Clearing an earlier layout keeps the caption box and labels from being added a second time,
    // and saves the answer before the widgets change.
    if (_laidOut)
        removeWidgets();
    _monitor = monitor;
    _page = page;
    // A positioned item lies over the page at its own place.
    QWidget *parent = usesDefaultPosition() ? pageFrame : controlWidgetFor(monitor);
    // Reparenting is skipped when nothing changes because setParent hides the widget. A frame that
    // did move stays hidden until showWidget.
    if (_frame && _frame->parentWidget() != parent)
        _frame->setParent(parent);
    createCaption(questionNumber);
    if (!_validResponses->prepare(page, IN_SURVEYPAGE) || !_correctResponses->prepare(page, IN_SURVEYPAGE))
        return false;
    // The order matters: layoutControl measures the boxes that layoutCaption filled and writes
    // _rect, updatePosition moves that rectangle to the item's x and y, and updateRect converts
    // the result to window coordinates.
    layoutCaption();
    layoutControl();
    updatePosition();
    updateRect();
    if (_frame && _frame->focusPolicy() == Qt::NoFocus && g_runWindow)
        _frame->setFocusProxy(g_runWindow);
    _laidOut = true;
    return true;
}

bool SurveyItem::showWidget()
{
    if (_frame)
        _frame->show();
    return true;
}

void SurveyItem::removeWidgets()
{
    if (!_laidOut)
        return;
    emptyLayout(_itemBox);
    emptyLayout(_captionBox);
    if (_frame)
        _frame->setParent(nullptr);
    // These corners make an empty QRect: the width is -1 - 0 + 1 = 0, and so is the height.
    _rect = QRect(QPoint(0, 0), QPoint(-1, -1));
    // Runs while _laidOut is still set; from here on response returns the copy taken now.
    cacheResponses();
    _laidOut = false;
}

void SurveyItem::createCaption(int questionNumber)
{
    if (_captionsShown && !_caption.isEmpty()) {
        expandInlineExpressions(_caption, _displayCaption, expressionCache());
        // Question 3 with the caption Age shows as "3). Age". The number is filled in first, so a
        // percent sign followed by a digit inside the caption is not taken for a placeholder. A
        // number of -1 means no numbering.
        if (isNumbered() && _page && _page->showsQuestionNumbers() && questionNumber != -1)
            _displayCaption = QStringLiteral("%1). %2").arg(questionNumber).arg(_displayCaption);
        if (!_captionLabel) {
            _captionLabel = new ZTTextLabel(_frame);
            _captionLabel->setObjectName(QStringLiteral("captionLabel"));
        }
        applyTextColor(_captionLabel);
        _captionLabel->setup(_displayCaption, qtFont(captionFont(), _monitor), Qt::AlignLeft, true);
        _captionLabel->show();
    } else {
        // An empty text makes layoutCaption leave the label out. It must be hidden as well,
        // because it remains a child of the frame.
        _displayCaption.clear();
        if (_captionLabel)
            _captionLabel->hide();
    }
    if (_captionsShown && !_subcaption.isEmpty()) {
        QString shown;
        expandInlineExpressions(_subcaption, shown, expressionCache());
        if (!_subcaptionLabel) {
            _subcaptionLabel = new ZTTextLabel(_frame);
            _subcaptionLabel->setObjectName(QStringLiteral("subCaptionLabel"));
        }
        applyTextColor(_subcaptionLabel);
        _subcaptionLabel->setup(shown, qtFont(subcaptionFont(), _monitor), Qt::AlignLeft, true);
        _subcaptionLabel->show();
    } else if (_subcaptionLabel) {
        _subcaptionLabel->hide();
    }
}

void SurveyItem::layoutCaption()
{
    if (_captionsShown) {
        // The labels' text is left-aligned; an aligned box entry would keep a wrapped label at its
        // preferred width and cut its last lines.
        if (!_displayCaption.isEmpty() && _captionLabel)
            _captionBox->addWidget(_captionLabel, 0);
        if (!_subcaption.isEmpty() && _subcaptionLabel)
            _captionBox->addWidget(_subcaptionLabel, 0);
    }
    // Orientation 0 puts the caption beside the entries that follow; other values, the initial -1
    // among them, put it above.
    _itemBox->setDirection(_orientation == 0 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (_captionBox->count() > 0)
        _itemBox->addLayout(_captionBox, 0);
}

void SurveyItem::layoutControl()
{
    if (!_frame)
        return;
    // The width is settled before the height, as a wrapped caption needs more lines in a narrower
    // frame. A negative width, possible when x lies beyond the page, becomes 0.
    const int w = qMax(0, availableWidth());
    _frame->setFixedWidth(w);
    int h = 0;
    if (_pairs._height.isEmpty()) {
        h = _itemBox->hasHeightForWidth() ? _itemBox->heightForWidth(w) : _itemBox->sizeHint().height();
    } else {
        _itemBox->addStretch();
        h = toPixels(_pairs._height, 1);
    }
    _frame->setFixedHeight(qMax(0, h));
    // The fixed width and height bound this resize, so the geometry read below has exactly that
    // size.
    _frame->resize(_frame->sizeHint());
    _frame->updateGeometry();
    _rect = _frame->geometry();
}

void SurveyItem::updatePosition()
{
    if (!_pairs._x.isEmpty())
        _rect.moveLeft(toPixels(_pairs._x, 0));
    if (!_pairs._y.isEmpty())
        _rect.moveTop(toPixels(_pairs._y, 1));
}

void SurveyItem::updateRect()
{
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->canvasRectToWindow(_rect, _monitor);
}

int SurveyItem::pageWidth() { return _page ? _page->contentWidth() : 0; }

int SurveyItem::availableWidth()
{
    // The subtraction belongs to the positioned case alone: with a 1000 pixel page and x at 300,
    // 700 remain, and a width setting of 800 is cut to 700.
    int available = usesDefaultPosition() ? pageWidth() : (_page ? _page->pageWidth() : 0) - toPixels(_pairs._x, 0);
    if (!_pairs._width.isEmpty())
        available = qMin(available, toPixels(_pairs._width, 0));
    return available;
}

void SurveyItem::setPosition(int x, int y)
{
    // Once these are filled, usesDefaultPosition turns false, so the next prepare places the item
    // over the page and not in its layout.
    _pairs._x.setValue(Measure(x, UNIT_PX));
    _pairs._y.setValue(Measure(y, UNIT_PX));
}

int SurveyItem::captionHeight()
{
    if (!_captionsShown || (_caption.isEmpty() && _subcaption.isEmpty()))
        return 0;
    return toPixels(_captionGap, 1);
}

// ---- Responses ----

QString SurveyItem::response(int index)
{
    Q_UNUSED(index)
    if (_laidOut)
        cacheResponses();
    return _cachedResponse;
}

QString SurveyItem::updateDataColumnName(int column, SurveyPage *page)
{
    // An item used on one page keeps its plain name. On two or more the page name goes in front,
    // so age on page p1 becomes p1_age and the pages do not share a column. The count comes from
    // addPageReference, so a name can still change while pages are being parsed.
    Q_UNUSED(column)
    _dataColumnName = _pageCount < 2 || !page ? name() : QStringLiteral("%1_%2").arg(page->name(), name());
    return _dataColumnName;
}

bool SurveyItem::isValidResponse()
{
    const QString r = response(0);
    if (!r.isEmpty()) {
        // Without a list of valid responses any non-empty answer passes. Otherwise the text is
        // wrapped in an event with the device the sets were prepared for, so that it can be
        // matched.
        if (_validResponses->isEmpty())
            return true;
        ZTEvent event(IN_SURVEYPAGE, 0, r);
        return _validResponses->matches(&event);
    }
    // An empty answer passes when the item is optional or the valid set accepts none; failing
    // that, the correct set decides.
    if (isRequired() && !_validResponses->acceptsNoResponse())
        return _correctResponses->acceptsNoResponse();
    return true;
}

bool SurveyItem::isCorrectResponse()
{
    if (_correctResponses->isEmpty())
        return true;
    const QString r = response(0);
    if (r.isNull())
        return true;
    ZTEvent event(IN_SURVEYPAGE, 0, r);
    return _correctResponses->matches(&event);
}

bool SurveyItem::validateResponse()
{
    const bool valid = isValidResponse();
    Script *script = owningScript() ? owningScript() : Script::current();
    // Automatic runs pass whatever the outcome, so an invalid answer does not hold them on the
    // page.
    if (script && script->isMonkeyMode())
        return true;
    if (!_captionLabel)
        return valid;
    if (valid) {
        applyTextColor(_captionLabel);
    } else {
        QPalette palette = _captionLabel->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setBrush(group, _captionLabel->foregroundRole(), QColor(0xFF, 0, 0));
        _captionLabel->setPalette(palette);
    }
    _captionLabel->update();
    return valid;
}

// ---- Properties ----

bool SurveyItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    // Gives a size or position in the wanted unit. A setting is converted with bare numbers read
    // as pct; without one, the pixels of the last layout serve instead. The qint64 cast drops the
    // fraction, so 12.7 pct reads as 12.
    const auto measured = [this](const ScriptExpression &expression, int axis, int unit, int fallbackPixels) {
        if (expression.isEmpty()) {
            const Measure px(fallbackPixels, UNIT_PX);
            return qint64(unit == UNIT_PX ? px.number() : px.toPercent(axis, _monitor, UNIT_PX).number());
        }
        ScriptExpression copy = expression;
        const ScriptValue v = copy.evaluate();
        return qint64(unit == UNIT_PX ? v.toPixels(axis, _monitor, UNIT_PCT).number()
                                      : v.toPercent(axis, _monitor, UNIT_PCT).number());
    };
    switch (propertyId) {
    case PROP_CAPTION: value = _caption; return true;
    case PROP_SUBCAPTION: value = _subcaption; return true;
    case PROP_FONTHEIGHT: value = captionFont().evaluate().height(); return true;
    case PROP_RESPONSEFONTHEIGHT: value = responseFont().evaluate().height(); return true;
    case PROP_SUBCAPTIONFONTHEIGHT: value = subcaptionFont().evaluate().height(); return true;
    case PROP_HEIGHT:
        value = _pairs._height.isEmpty() ? ScriptValue(qint64(_rect.height())) : _pairs._height.evaluate();
        return true;
    case PROP_WIDTH:
        value = _pairs._width.isEmpty() ? ScriptValue(qint64(_rect.width())) : _pairs._width.evaluate();
        return true;
    case PROP_HEIGHTPCT: value = measured(_pairs._height, 1, UNIT_PCT, _rect.height()); return true;
    case PROP_HEIGHTPX: value = measured(_pairs._height, 1, UNIT_PX, _rect.height()); return true;
    case PROP_WIDTHPCT: value = measured(_pairs._width, 0, UNIT_PCT, _rect.width()); return true;
    case PROP_WIDTHPX: value = measured(_pairs._width, 0, UNIT_PX, _rect.width()); return true;
    case PROP_HPOSITION:
        value = _pairs._x.isEmpty() ? ScriptValue(qint64(_rect.left())) : _pairs._x.evaluate();
        return true;
    case PROP_VPOSITION:
        value = _pairs._y.isEmpty() ? ScriptValue(qint64(_rect.top())) : _pairs._y.evaluate();
        return true;
    case PROP_XPCT: value = measured(_pairs._x, 0, UNIT_PCT, _rect.left()); return true;
    case PROP_XPX: value = measured(_pairs._x, 0, UNIT_PX, _rect.left()); return true;
    case PROP_YPCT: value = measured(_pairs._y, 1, UNIT_PCT, _rect.top()); return true;
    case PROP_YPX: value = measured(_pairs._y, 1, UNIT_PX, _rect.top()); return true;
    case PROP_REQUIRED: value = _required.isEmpty() ? ScriptValue() : _required.evaluate(); return true;
    // Scripts count from 1 and response counts from 0, so index 2 asks for 1. An index of 0 or
    // below ends up as -1, the whole item.
    case PROP_RESPONSE: value = response(index < 0 ? -1 : index - 1); return true;
    default: return Element::getProperty(propertyId, value, index);
    }
}

bool SurveyItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CAPTION: setCaption(value.toString()); return true;
    case PROP_SUBCAPTION: _subcaption = value.toString(); return true;
    case PROP_FONTHEIGHT: return _captionFont.setHeight(value);
    case PROP_RESPONSEFONTHEIGHT: return _responseFont.setHeight(value);
    case PROP_SUBCAPTIONFONTHEIGHT: return _subcaptionFont.setHeight(value);
    // The size is only stored here; the frame keeps its present size until prepare lays the item
    // out again.
    case PROP_HEIGHT: _pairs._height.setValue(pctWhenUnitless(value)); return true;
    case PROP_WIDTH: _pairs._width.setValue(pctWhenUnitless(value)); return true;
    case PROP_HEIGHTPCT: _pairs._height.setValue(Measure(value.toMeasure().number(), UNIT_PCT)); return true;
    case PROP_HEIGHTPX: _pairs._height.setValue(Measure(value.toMeasure().number(), UNIT_PX)); return true;
    case PROP_WIDTHPCT: _pairs._width.setValue(Measure(value.toMeasure().number(), UNIT_PCT)); return true;
    case PROP_WIDTHPX: _pairs._width.setValue(Measure(value.toMeasure().number(), UNIT_PX)); return true;
    // Stored without adding a unit, because toPixels reads a bare number as pct later.
    case PROP_HPOSITION: _pairs._x.setValue(value); return true;
    case PROP_VPOSITION: _pairs._y.setValue(value); return true;
    case PROP_XPCT: _pairs._x.setValue(Measure(value.toMeasure().number(), UNIT_PCT)); return true;
    case PROP_XPX: _pairs._x.setValue(Measure(value.toMeasure().number(), UNIT_PX)); return true;
    case PROP_YPCT: _pairs._y.setValue(Measure(value.toMeasure().number(), UNIT_PCT)); return true;
    case PROP_YPX: _pairs._y.setValue(Measure(value.toMeasure().number(), UNIT_PX)); return true;
    case PROP_REQUIRED: _required.setValue(value); return true;
    case PROP_RESPONSE: setResponse(0, value.toString()); return true;
    default: Q_UNUSED(index) return false;
    }
}

} // namespace survey
} // namespace zentrel
