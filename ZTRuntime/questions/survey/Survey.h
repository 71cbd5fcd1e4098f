// The survey: a block of survey pages run with a Back/Next history, numbering pages and
// questions across the whole survey, supplying the pages' defaults, and writing one row per run
// to a data file of its own.
#pragma once

#include "flow/Block.h"
#include "questions/survey/PageSettings.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

namespace zentrel {

class DataFile;

namespace survey {

class SurveyPage;

class Survey : public Block
{
public:
    explicit Survey(const QString &name);
    ~Survey() override;

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool run(int blockNumber, int trialNumber) override;
    QString response() const override;
    bool addMember(Element *element) override;
    void finishBlock() override;
    bool prepare() override;
    Trial *nextTrial(Trial *previous) override;

    virtual bool runPages();

    // ---- What the pages ask ----
    int currentPageNumber() const { return _currentPageNumber; }
    int nextQuestionNumber() { return ++_questionCounter; }
    int questionNumber() const { return _questionCounter; }
    void setQuestionNumber(int number) { _questionCounter = number; }
    bool isLastPage() const;
    bool backEnabled() const { return _currentPageNumber > 1 && _settings.showBackButton != 0; }
    int showBackButtonFlag() const { return _settings.showBackButton; }
    int showNextButtonFlag() const { return _settings.showNextButton; }
    int showPageNumbersFlag() const { return _settings.showPageNumbers; }
    int showQuestionNumbersFlag() const { return _settings.showQuestionNumbers; }
    const QString &backLabel() const { return _settings.backLabel; }
    const QString &nextLabel() const { return _settings.nextLabel; }
    const QString &finishLabel() const { return _settings.finishLabel; }
    const PairSettings &pairs() const { return _settings.pairs; }
    FontExpression pageFont();
    FontExpression itemFont();
    FontExpression responseFont();
    FontExpression subcaptionFont();
    FontExpression navigationButtonFont() const { return _settings.navigationButtonFont; }
    const FontExpression &ownItemFont() const { return _settings.itemFont; }
    const FontExpression &ownResponseFont() const { return _settings.responseFont; }
    const FontExpression &ownSubcaptionFont() const { return _settings.subcaptionFont; }
    ZTColor textColor();
    int leftMargin();
    int rightMargin();
    int topMargin();
    int itemSpacing();

    // A row has been written to the survey's data file.
    virtual bool hasWrittenRows() const;
    bool isEncryptOn() const;
    DataFile *dataFile() const { return _dataFile.get(); }
    const QList<SurveyPage *> &pageHistory() const { return _pageHistory; }

private:
    bool applySetting(const AttributeCommand &command);
    bool doPageHistory(QList<SurveyPage *> &history, int cursor, bool back);
    // The row from the cells so far, flushed; its outcome does not change the run's.
    void writeRow();
    // Every page of the /pages list, each once, in list order.
    QList<SurveyPage *> pageList() const;
    // The way out of a run that ran at least one page: the row, the finish, the scroll view.
    void endRun(bool wroteScroll);
    int toPixels(ScriptExpression &expression, int axis, double fallbackPct);

    PageSettings _settings;
    int _currentPageNumber = 0;
    int _questionCounter = 0;
    SurveyPage *_currentPage = nullptr;  // not owned
    std::unique_ptr<DataFile> _dataFile;
    QString _file;
    int _encrypt = -1;
    QString _encryptionKey;  // never shown or logged
    bool _defaultEncryptionKey = false;
    int _separateFiles = -1;
    QString _password;
    QString _userId;
    QList<QPair<QString, QString>> _leadingColumns;
    FontExpression _pageFont;
    QList<SurveyPage *> _pageHistory;  // not owned
    QList<SurveyPage *> _skippedPages;  // not owned
    int _orientation = -1;
    int _monitor = 0;
};

} // namespace survey
} // namespace zentrel
