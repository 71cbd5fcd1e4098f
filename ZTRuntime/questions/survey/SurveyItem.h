// The base of every question and decoration of a survey page: the shared settings, a frame
// widget holding the captions and the item's control, the width and position rules, question
// numbering, the data column name, validity and correctness, and the response cached while the
// widgets are off the page.
#pragma once

#include "model/Element.h"
#include "values/Measure.h"
#include "model/PairSettings.h"
#include "values/ScriptExpression.h"
#include "questions/ZTTextLabel.h"

#include <QBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QRect>
#include <QStringList>

class QWidget;

namespace zentrel {

class CorrectResponseValues;
class List;
class ValidResponseValues;

namespace survey {

class SurveyPage;

class SurveyItem : public Element
{
public:
    SurveyItem(int type, const QString &name);
    // An item another element makes for itself (the other text box of a buttons item).
    SurveyItem(int type, PropertyBag *parent, const QString &name, bool owned);
    ~SurveyItem() override;

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // ---- What the page calls ----
    virtual bool prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor);
    virtual bool showWidget();
    virtual void removeWidgets();
    // Index 0-based, -1 the whole item.
    virtual QString response(int index);
    virtual void setFocus() {}
    virtual bool isCorrectResponse();
    virtual bool usesDefaultPosition() const { return _pairs._x.isEmpty() && _pairs._y.isEmpty(); }
    virtual QRect rect() const { return _rect; }
    virtual void setCaption(const QString &caption) { _caption = caption; }
    virtual QString caption() const { return _caption; }
    virtual bool isNumbered() const { return true; }
    virtual int responseColumnCount() const { return 1; }
    virtual void setPosition(int x, int y);
    virtual int captionHeight();
    virtual void generateMonkeyResponse() {}
    virtual void setResponse(int column, const QString &text) { Q_UNUSED(column) Q_UNUSED(text) }
    virtual void applyDefaultResponse(int column, const QString &text) { setResponse(column, text); }
    virtual QString updateDataColumnName(int column, SurveyPage *page);
    virtual void updateRect();
    virtual bool isValidResponse();
    virtual int controlWidth() { return availableWidth(); }
    virtual void createCaption(int questionNumber);
    virtual void layoutCaption();
    virtual void layoutControl();
    virtual void updatePosition();
    virtual int pageWidth();
    virtual void cacheResponses() {}
    virtual int availableWidth();

    // isValidResponse with the caption red while the answer is invalid (never in automatic runs).
    bool validateResponse();
    // The font in use: the item's own, else the page's, else the built-in default.
    FontExpression captionFont();
    FontExpression responseFont();
    FontExpression subcaptionFont();
    ZTColor textColor();
    void applyTextColor(QWidget *widget);
    int orientationOrHorizontal() const { return _orientation < 0 ? 0 : _orientation; }
    void setCaptionsShown(bool shown) { _captionsShown = shown; }
    void addPageReference() { ++_pageCount; }

    // ---- Read by the page, the item types and tests ----
    QWidget *frameWidget() const { return _frame.data(); }
    ZTTextLabel *captionLabel() const { return _captionLabel.data(); }
    SurveyPage *page() const { return _page; }
    int monitor() const { return _monitor; }
    bool isLaidOut() const { return _laidOut; }
    int pageCount() const { return _pageCount; }
    const QString &dataColumnName() const { return _dataColumnName; }
    const QString &displayCaption() const { return _displayCaption; }
    const QString &subcaption() const { return _subcaption; }
    ValidResponseValues *validResponses() const { return _validResponses; }
    CorrectResponseValues *correctResponses() const { return _correctResponses; }
    List *monkeyResponses() const { return _monkeyResponses; }
    const PairSettings &pairs() const { return _pairs; }
    const ScriptExpression &positionX() const { return _pairs._x; }
    const ScriptExpression &positionY() const { return _pairs._y; }
    const ScriptExpression &width() const { return _pairs._width; }
    const ScriptExpression &height() const { return _pairs._height; }
    // The second size pair of the type (/listsize, /slidersize or /textboxsize).
    const ScriptExpression &partWidth() const { return _pairs._partWidth; }
    const ScriptExpression &partHeight() const { return _pairs._partHeight; }
    const ScriptExpression &defaultResponse() const { return _defaultResponse; }
    const ScriptExpression &required() const { return _required; }
    const ColorExpression &ownTextColor() const { return _textColor; }

protected:
    // A measure in whole pixels on the item's monitor, unitless as pct; 0 when empty.
    int toPixels(const ScriptExpression &expression, int axis);
    bool isRequired();
    // The next monkey-response value, inline expressions expanded; false without a list.
    bool drawMonkeyValue(QString &value);
    // The default response evaluated as text; empty when none is set.
    QString defaultResponseText();
    // A box the item made that no widget or layout holds any more is deleted with the item.
    void keepLayout(QLayout *layout) { _ownLayouts << QPointer<QLayout>(layout); }
    static void emptyLayout(QLayout *layout);

    PairSettings _pairs;
    ScriptExpression _defaultResponse;
    List *_monkeyResponses = nullptr;  // owned by the script
    ScriptExpression _captionGap{ScriptValue(Measure(1.5, UNIT_PCT))};
    SurveyPage *_page = nullptr;  // not owned
    QString _caption;
    QString _displayCaption;
    QString _subcaption;
    QRect _rect{QPoint(0, 0), QPoint(-1, -1)};
    ScriptExpression _required{ScriptValue(qint64(1))};  // required unless the script says otherwise
    QString _cachedResponse;
    int _orientation = -1;
    FontExpression _captionFont;
    FontExpression _defaultCaptionFont;
    FontExpression _responseFont;
    FontExpression _defaultResponseFont;
    FontExpression _subcaptionFont;
    FontExpression _defaultSubcaptionFont;
    ColorExpression _textColor;  // unset until /txcolor is given
    bool _captionsShown = true;
    CorrectResponseValues *_correctResponses = nullptr;  // owned by the script, else by the item
    ValidResponseValues *_validResponses = nullptr;      // owned by the script, else by the item
    QString _dataColumnName;
    int _pageCount = 0;
    int _monitor = 0;
    // The frame may die with the page's or the run window's widget tree; whatever still lives
    // when the item goes is deleted here, once.
    QPointer<QWidget> _frame;
    QPointer<ZTTextLabel> _captionLabel;
    QPointer<ZTTextLabel> _subcaptionLabel;
    QPointer<QBoxLayout> _itemBox;
    QPointer<QVBoxLayout> _captionBox;
    bool _laidOut = false;

private:
    void construct();

    QList<QPointer<QLayout>> _ownLayouts;
    bool _ownsResponseSets = false;
};

} // namespace survey
} // namespace zentrel
