// One page of survey items, run like a trial: the items in a scrollable column over the run
// window with the page caption and the Back and Next buttons; Next is taken only while every
// item holds a valid answer. Inside a survey the page keeps one response and one latency cell per
// item column for the survey's row; outside one it writes a trial row per item column.
#pragma once

#include "values/ScriptExpression.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "questions/ZTButton.h"
#include "questions/ZTTextLabel.h"
#include "questions/survey/PageSettings.h"

#include <QBoxLayout>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>


namespace zentrel {

namespace survey {

class Survey;
class SurveyItem;

class SurveyPage : public Trial
{
public:
    explicit SurveyPage(const QString &name);
    ~SurveyPage() override;

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool run(int blockNumber, int trialNumber) override;
    QString response() const override;
    bool addMember(Element *element) override;
    std::shared_ptr<ZTSet> createSequenceEntry() override;
    bool addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position) override;
    QEvent *generateMonkeyResponse(bool wantCorrect) override;
    void finishTrial() override;
    bool presentFramesAndGetResponse() override;
    bool prepare() override;
    QString trialCode() const override;
    void recordData() override;
    bool isValidResponse(QEvent *event) override;
    bool isCorrectResponse(QEvent *event) override;
    void applyMouseCursor() override;

    bool isBackEnabled() const;
    bool showsNextButton() const;
    bool showsQuestionNumbers() const;
    bool showsPageNumbers() const;
    int contentWidth();
    int pageWidth() const { return _pageRect.width(); }
    FontExpression pageFont();
    FontExpression itemFont();
    FontExpression responseFont();
    FontExpression subcaptionFont();
    FontExpression navigationButtonFont();
    ZTColor textColor();
    QString backLabel() const;
    QString nextLabel() const;
    QString finishLabel() const;

    // ---- Data ----
    void buildDataCells();
    QStringList cellNames(QList<SurveyPage *> &visited) const;
    QStringList cellValues(QList<SurveyPage *> &visited) const;
    // The cell's value, null when there is no such cell (names without case).
    QString cellValue(const QString &name) const;
    void generateMonkeyResponses();
    bool wentBack() const { return _lastResponseEvent && _lastResponseEvent->wParam() == 5006; }

    Survey *survey() const;
    const QList<SurveyItem *> &items() const { return _items; }
    const QList<SurveyItem *> &displayedItems() const { return _displayedItems; }
    int firstQuestionNumber() const { return _firstQuestionNumber; }
    int lastQuestionNumber() const { return _lastQuestionNumber; }
    QWidget *pageFrame() const { return _pageFrame.data(); }
    ZTButton *nextButton() const { return _nextButton.data(); }
    ZTButton *backButton() const { return _backButton.data(); }
    const QString &displayCaption() const { return _displayCaption; }
    const PairSettings &pairs() const { return _settings.pairs; }

    // In pixels: the page's own, else the survey's, else the built-in.
    int leftMargin();
    int rightMargin();
    int topMargin();
    int itemSpacing();

private:
    int toPixels(const ScriptExpression &expression, int axis);
    void layoutPageCaption();
    bool layoutNavigationButtons();
    // A button with both coordinates resolved lies over the run window; the rest go in the row.
    void placeButton(ZTButton *button, const ScriptExpression &pageX, const ScriptExpression &pageY,
                     const ScriptExpression &surveyX, const ScriptExpression &surveyY);
    void restoreAnswers();
    void addSpacer(int height);
    void emptyPageLayouts();

    QPointer<ZTButton> _nextButton;  // children of the page frame, or of the run window's controls
    QPointer<ZTButton> _backButton;
    PageSettings _settings;
    ScriptExpression _captionGap{ScriptValue(Measure(2.0, UNIT_PCT))};
    ScriptExpression _subcaptionGap{ScriptValue(Measure(1.0, UNIT_PCT))};
    int _firstQuestionNumber = 0;
    int _lastQuestionNumber = 0;
    QList<SurveyItem *> _items;  // not owned
    SurveyItem *_currentColumnItem = nullptr;  // not owned
    int _questionCounter = 0;
    int _currentColumn = 0;
    QRect _pageRect{QPoint(0, 0), QPoint(-1, -1)};
    QString _caption;
    QString _subcaption;
    QString _displayCaption;
    QString _currentColumnName;
    EventSequence _questions;
    QList<SurveyItem *> _displayedItems;  // not owned
    QList<QPointer<QWidget>> _positionedWidgets;
    std::unique_ptr<ZTEvent> _lastResponseEvent;  // a copy of the event that ended, or tried to end, the page
    int _orientation = -1;
    QList<QPair<QString, QString>> _dataCells;
    bool _dataCellsBuilt = false;
    // Deleted with the page unless a run window's widget tree took it with it.
    QPointer<QWidget> _pageFrame;
    QPointer<QVBoxLayout> _pageBox;
    QPointer<QBoxLayout> _buttonRow;
    QPointer<ZTTextLabel> _captionLabel;
    QPointer<ZTTextLabel> _subcaptionLabel;
    int _monitor = 0;
    bool _parsingQuestions = false;
};

} // namespace survey
} // namespace zentrel
