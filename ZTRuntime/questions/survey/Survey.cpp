/*
 * Drives a survey from script settings to a saved row. Settings are parsed first, validate() then
 * creates the data file, and run() hands over to runPages(), which prepares the pages, draws them
 * one by one through nextTrial() and passes Back moves to doPageHistory(). The position in the
 * sequence, the page number, the question counter, the page history and the list of skipped pages
 * describe one place in the survey, so a change to one usually needs a matching change to the
 * others. endRun() closes a run that got as far as its pages: it writes the row before
 * finishBlock() finishes the pages that supply the cells.
 */
#include "questions/survey/Survey.h"

#include "flow/Counter.h"
#include "data/DataBase.h"
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "script/Util.h"
#include "model/ZTEngineTables.h"
#include "stimuli/ZTSet.h"
#include "app/RunWindow.h"
#include "questions/survey/SurveyPage.h"

#include <QPointer>

namespace zentrel {
namespace survey {

namespace {

// Attributes a plain block takes but a survey does not. applySetting() sends them straight to
// Element::setAttribute, bypassing the handling in Block.
bool isRefusedBlockAttribute(int id)
{
    switch (id) {
    case MEM_BGSTIM:
    case MEM_BLOCKFEEDBACK:
    case MEM_CORRECTMESSAGE:
    case MEM_CORRECTTARGET:
    case MEM_ERRORMESSAGE:
    case MEM_LATENCYTARGET:
    case MEM_POSTINSTRUCTIONS:
    case MEM_PREINSTRUCTIONS:
    case MEM_STOP:
    case MEM_TRIALS:
        return true;
    default:
        return false;
    }
}

// Reads a script property as text, giving an empty string when there is no script or the property
// cannot be read. The const_cast is needed because getProperty() is not a const method.
QString scriptText(const Script *script, int propertyId)
{
    ScriptValue value;
    if (script && const_cast<Script *>(script)->getProperty(propertyId, value, -1))
        return value.toString();
    return QString();
}

// Does nothing until a graphics instance exists, so the run code can call it without checking
// first.
void clearScreens()
{
    if (GraphicsBase::instance())
        RunWindow::clearAllScreens();
}

} // namespace

Survey::Survey(const QString &name) : Block(IT_SURVEY, name)
{
    // The margin and spacing percentages appear again as fallbacks in leftMargin(), rightMargin(),
    // topMargin() and itemSpacing(), which apply when an expression is empty. Change both places
    // together.
    _settings.navigationButtonFont.setHeight(Measure(1.5, UNIT_PCT));
    _settings.leftMargin.setValue(Measure(10.0, UNIT_PCT));
    _settings.rightMargin.setValue(Measure(10.0, UNIT_PCT));
    _settings.topMargin.setValue(Measure(8.0, UNIT_PCT));
    _settings.itemSpacing.setValue(Measure(5.0, UNIT_PCT));
}

Survey::~Survey() = default;

// ---- Settings ----

bool Survey::setAttribute(const AttributeCommand &command)
{
    // Whatever a reader throws leaves the setting unapplied, and the script is told.
    try {
        return applySetting(command);
    } catch (...) {
        reportError(ErrUnableToParseCommand);
        return false;
    }
}

bool Survey::applySetting(const AttributeCommand &command)
{
    // This test comes before the switch and the shared page settings, so neither they nor Block
    // gets to see a refused attribute.
    if (isRefusedBlockAttribute(command.id))
        return Element::setAttribute(command);
    const QString &value = command.value;
    switch (command.id) {
    case MEM_FILE: return parseQuotedString(value, _file);
    case MEM_PASSWORD: return parseQuotedString(value, _password);
    case MEM_USERID: return parseQuotedString(value, _userId);
    case MEM_ENCRYPT: {
        // The current state seeds the parse, and nothing is stored until the parse succeeds, so a
        // malformed value leaves the earlier encryption setting intact.
        bool on = _encrypt == 1;
        QString key;
        const bool ok = parseEncryptAttribute(value, on, key);
        if (!ok)
            return false;
        // Without a pass phrase nothing could read the rows back: the file stays in clear.
        _encrypt = on && !key.isEmpty() ? 1 : 0;
        // Key and flag change together: switching encryption off also drops the stored key. From
        // here on _encrypt is 0 or 1 instead of -1, so isEncryptOn() and validate() stop
        // consulting the data element.
        _encryptionKey = _encrypt == 1 ? key : QString();
        _defaultEncryptionKey = _encrypt == 1 && key == defaultEncryptionPassPhrase();
        return true;
    }
    case MEM_PAGEFONTSTYLE: return parseFontStyleAttribute(_pageFont, this, value);
    case MEM_ORIENTATION:
    case MEM_SEPARATEFILES: {
        if (!readTableAttribute(command))
            return false;
        (command.id == MEM_ORIENTATION ? _orientation : _separateFiles) = numberSetting(command.id);
        return true;
    }
    default: {
        // Two results are needed: handled tells whether the attribute belongs to the page
        // settings, ok whether its value was accepted. A page setting with a bad value thus fails
        // here and is not offered to Block.
        bool handled = false;
        const bool ok = _settings.setAttribute(*this, command, handled);
        return handled ? ok : Block::setAttribute(command);
    }
    }
}

// Only survey pages may join. A branch can still lead to another kind of trial at run time, which
// is why nextTrial() checks the type again.
bool Survey::addMember(Element *element)
{
    if (!element || element->type() != IT_SURVEYPAGE)
        return false;
    return Block::addMember(element);
}

// _encrypt has three states: 1 is on, 0 is off and -1 is not set. An explicit 0 therefore
// overrides a data element that encrypts, while -1 follows it, and without a data element means
// off.
bool Survey::isEncryptOn() const
{
    if (_encrypt != -1)
        return _encrypt == 1;
    Script *script = owningScript();
    DataManager *data = script ? script->dataElement() : nullptr;
    return data && data->isEncryptOn();
}

void Survey::validate()
{
    Event::validate();
    reportFirstUnassignedPosition(QStringLiteral("pages"), QStringLiteral("trial"));
    // An existing data file is kept, so validating again does not create and open a second one.
    if (_dataFile)
        return;
    Script *script = owningScript();
    const DataManager *data = script ? script->dataElement() : nullptr;
    const bool encrypt = isEncryptOn();
    // Falling back to the data element's encryption means its pass phrase too, or nothing could
    // read the rows back.
    const QString passPhrase = _encrypt != -1 ? _encryptionKey : (data && encrypt ? data->passPhrase() : QString());
    // The survey's own setting wins, then the data element's. With neither, separate files are
    // used.
    const bool separate = _separateFiles != -1 ? _separateFiles == 1 : (!data || data->isSeparateFiles());
    _dataFile = std::make_unique<DataFile>(this, encrypt, passPhrase, separate, false);
    if (!_dataFile->open(_file, QStringLiteral("survey"), QStringLiteral("data"), name())) {
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("file"));
        }
        reportScriptError(ErrDataFileInaccessible, _file);
    }
}

bool Survey::hasWrittenRows() const { return _dataFile && _dataFile->hasData(); }

// ---- Fallbacks for the pages ----

FontExpression Survey::pageFont()
{
    // The first font with any part set is taken whole; parts are not merged between levels. A page
    // font that sets just a height hides the survey's general font entirely.
    if (_pageFont.hasParts())
        return _pageFont;
    if (_settings.font.hasParts())
        return _settings.font;
    Script *script = owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    return defaults ? defaults->font() : FontExpression();
}

FontExpression Survey::itemFont()
{
    return _settings.itemFont.hasParts() ? _settings.itemFont : pageFont();
}

// Falls back through itemFont() to pageFont(). If the script sets just the page font, captions,
// responses and subcaptions all resolve to it.
FontExpression Survey::responseFont()
{
    return _settings.responseFont.hasParts() ? _settings.responseFont : itemFont();
}

FontExpression Survey::subcaptionFont()
{
    return _settings.subcaptionFont.hasParts() ? _settings.subcaptionFont : itemFont();
}

ZTColor Survey::textColor()
{
    if (!_settings.textColor.isUnset())
        return _settings.textColor.evaluate();
    Script *script = owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    // Opaque black when there is no defaults element to ask.
    return defaults ? defaults->textColor().evaluate() : ZTColor(0xFF000000u);
}

// Axis 0 is horizontal and 1 vertical, and a value without a unit counts as a percentage. The cast
// drops the fraction, so 102.4 pixels become 102.
int Survey::toPixels(ScriptExpression &expression, int axis, double fallbackPct)
{
    const ScriptValue value = expression.isEmpty() ? ScriptValue(Measure(fallbackPct, UNIT_PCT)) : expression.evaluate();
    return int(value.toPixels(axis, _monitor, UNIT_PCT).number());
}

int Survey::leftMargin() { return toPixels(_settings.leftMargin, 0, 10.0); }
int Survey::rightMargin() { return toPixels(_settings.rightMargin, 0, 10.0); }
int Survey::topMargin() { return toPixels(_settings.topMargin, 1, 8.0); }
int Survey::itemSpacing() { return toPixels(_settings.itemSpacing, 1, 5.0); }

bool Survey::isLastPage() const
{
    if (!_currentPage)
        return true;
    // Positions count from 1. With three entries, positions 1 and 2 are not last, and position 3
    // goes on to the checks on the final set.
    if (_currentPosition < _sequence.size())
        return false;
    // value() returns a null pointer for an index out of range, so an empty sequence is reported
    // as being on its last page.
    const std::shared_ptr<ZTSet> &set = _sequence.value(_sequence.size() - 1);
    if (!set || set->mode != Counter::Sequence)
        return true;
    // A sequence set ends with its last member.
    return !set->members.isEmpty() && set->members.last() == _currentPage;
}

QString Survey::response() const { return _currentPage ? _currentPage->response() : QString(); }

// ---- Run ----

QList<SurveyPage *> Survey::pageList() const
{
    // A page listed at several positions is returned once, at its first place. The header, the row
    // and the finishing loop all walk this list, so its order is also the column order of the data
    // file.
    QList<SurveyPage *> pages;
    for (Trial *trial : trialMembers()) {
        auto *page = dynamic_cast<SurveyPage *>(trial);
        if (page && !pages.contains(page))
            pages << page;
    }
    return pages;
}

bool Survey::prepare()
{
    // A survey that is already prepared keeps its cells, history and leading columns;
    // finishBlock() clears the flag so that the next run builds them again.
    if (_prepared)
        return true;
    if (!prepareMembers())
        return false;
    Script *script = owningScript() ? owningScript() : Script::current();
    // Names and values are stored as pairs and captured before the first page runs. writeRow()
    // takes header and row from this same list, which keeps them aligned.
    _leadingColumns.clear();
    _leadingColumns << qMakePair(QStringLiteral("date"), scriptText(script, PROP_STARTDATE))
                    << qMakePair(QStringLiteral("time"), scriptText(script, PROP_STARTTIME))
                    << qMakePair(QStringLiteral("group"), script ? script->groupId() : QString())
                    << qMakePair(QStringLiteral("subject"), script ? script->subjectId() : QString())
                    << qMakePair(QStringLiteral("session"), script ? script->sessionId() : QString())
                    << qMakePair(QStringLiteral("build"), applicationVersion());
    for (SurveyPage *page : pageList())
        page->buildDataCells();
    _pageHistory.clear();
    _skippedPages.clear();
    return true;
}

bool Survey::run(int blockNumber, int trialNumber)
{
    // The block number must be stored before runPages(), which reads it back from the script
    // instead of receiving it as an argument.
    Q_UNUSED(trialNumber)
    if (Script *script = owningScript() ? owningScript() : Script::current())
        script->setCurrentBlock(this, blockNumber);
    return runPages();
}

// Null ends the current position in runPages(). A returned page has already been counted and added
// to the history, so a caller that then skips it has to take the count back.
Trial *Survey::nextTrial(Trial *previous)
{
    Trial *trial = Block::nextTrial(previous);
    if (!trial)
        return nullptr;
    auto *page = dynamic_cast<SurveyPage *>(trial);
    if (!page) {
        // A page's /branch may name any trial; the survey goes on with its next position.
        report(errorText(ErrTrialInSurvey).arg(trial->name()), NotificationType::ExecutionError, ErrTrialInSurvey);
        return nullptr;
    }
    ++_currentPageNumber;
    _pageHistory << page;
    return page;
}

void Survey::writeRow()
{
    Script *script = owningScript() ? owningScript() : Script::current();
    DataManager *data = script ? script->dataElement() : nullptr;
    // Without a data element the row is still written; recording can be switched off only by a
    // data element that exists.
    if (!_dataFile || (data && !data->isRecording()))
        return;
    const QList<SurveyPage *> pages = pageList();
    const QString separator = QStringLiteral("\t");
    // The header goes into an empty file only, so later runs that append to it add just their
    // rows. If the header cannot be written the row is dropped too, and the file does not start
    // with unnamed columns.
    if (_dataFile->existingSize() == 0) {
        QStringList header;
        for (const QPair<QString, QString> &column : qAsConst(_leadingColumns))
            header << column.first;
        QList<SurveyPage *> visited;
        for (SurveyPage *page : pages)
            header << page->cellNames(visited);
        if (!_dataFile->write(header.join(separator) + QStringLiteral("\r\n"), false))
            return;
    }
    QStringList row;
    for (const QPair<QString, QString> &column : qAsConst(_leadingColumns))
        row << dataCellText(column.second, separator);
    // A fresh list, so the values pass starts from the same state as the names pass and the cells
    // come out under their headers.
    QList<SurveyPage *> visited;
    for (SurveyPage *page : pages)
        row << page->cellValues(visited);
    _dataFile->write(row.join(separator) + QStringLiteral("\r\n"), true);
    _dataFile->flush();
}

void Survey::finishBlock()
{
    // Makes a second call harmless to the counters and pages: once a block is finished, further
    // calls return here until it is prepared again.
    if (!_prepared)
        return;
    Block::finishBlock();
    for (SurveyPage *page : pageList())
        page->finishTrial();
    _questionCounter = 0;
    _prepared = false;
}

void Survey::endRun(bool leaveScroll)
{
    Script *script = owningScript() ? owningScript() : Script::current();
    if (leaveScroll) {
        RunWindow *window = RunWindow::forMonitor(_monitor) ? RunWindow::forMonitor(_monitor) : g_runWindow;
        if (window)
            window->leaveScrollableControls();
    }
    // The order matters: the row is read from the pages before finishBlock() calls finishTrial()
    // on them. The screens are cleared last, after the default screen colour is back in place.
    writeRow();
    finishBlock();
    if (script) {
        if (Defaults *defaults = script->defaultsElement())
            script->setScreenColor(defaults->_screenColor);
        script->setCurrentBlock(nullptr, 0);
    }
    clearScreens();
}

bool Survey::runPages()
{
    Script *script = owningScript() ? owningScript() : Script::current();
    setStartTime(script ? script->elapsedMs() : 0);
    if (script) {
        script->setCurrentBlock(this, script->currentBlockNumber());
        // Cleared before the skip test so that a block abort left from earlier does not carry
        // over, even when this survey is skipped.
        script->setAbortBlock(false);
    }
    if (shouldSkip())
        return true;
    if (script) {
        // The abort flags are reset before the block-begin event fires. An abort requested by that
        // event is therefore still seen by the check after it, and the run ends with no page shown
        // and no row written.
        script->setAbortAll(false);
        script->setAbortBatch(false);
        script->setAbortScript(false);
        script->setAbortBlock(false);
        script->setCurrentEventSettings(screenColorSetting());
    }
    clearScreens();
    fireEvent(MEM_ONBLOCKBEGIN);
    const auto aborted = [script] { return script && script->isAbortRequested(); };
    if (aborted())
        return true;
    RunWindow *window = RunWindow::forMonitor(_monitor) ? RunWindow::forMonitor(_monitor) : g_runWindow;
    if (window)
        window->enterScrollableControls();
    // Decides how fail() cleans up: once a page has run, the full endRun() with its row; before
    // that, just leaving the scroll view and finishing a prepared block.
    bool ranPage = false;
    // Every failure after a page ran keeps the answers given so far and ends the run as an abort
    // does; the report follows.
    const auto fail = [&](const char *step, int line) {
        if (ranPage) {
            endRun(window != nullptr);
        } else if (window) {
            window->leaveScrollableControls();
            if (_prepared)
                finishBlock();
        }
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String(step)), line, "ZTRuntime\\survey\\Survey");
        return false;
    };
    if (!prepare())
        return fail("prepare()", 292);
    presentBackgroundStimuli();
    // Reset here and not in finishBlock(), so the last page and its number remain readable after
    // the run.
    _currentPage = nullptr;
    _currentPageNumber = 0;
    _currentPosition = 1;
    setCurrentTrialNumber(0);
    // The outer loop walks the sequence positions. The inner loop starts a position with
    // nextTrial(nullptr) and then keeps asking what follows the page just run, until the answer is
    // null.
    while (_currentPosition <= _sequence.size()) {
        Trial *next = nextTrial(nullptr);
        while (next) {
            // The cast relies on nextTrial() returning a survey page or null.
            _currentPage = static_cast<SurveyPage *>(next);
            setCurrentTrial(_currentPage);
            if (aborted())
                break;
            if (_currentPage->shouldSkip()) {
                // nextTrial() has already counted this page, so the count is taken back: a skipped
                // page 3 leaves the number at 2 and the next page becomes 3. It stays in the
                // history, and the skipped list tells doPageHistory() to step over it.
                _skippedPages << _currentPage;
                --_currentPageNumber;
                next = nextTrial(_currentPage);
                continue;
            }
            // Set before the page runs, so that a page failing halfway still leads to a row with
            // the answers given so far.
            ranPage = true;
            if (!_currentPage->run(0, _currentPageNumber))
                return fail("_currentPage->run(0, _currentPageNumber)", 317);
            mergeTrialMembers(*_currentPage);
            // The cursor is the index of the page just left, the newest entry. The call returns
            // once the participant has moved forward past the end of the history, with
            // _currentPage set to the page to continue from.
            if (_currentPage->wentBack() && !doPageHistory(_pageHistory, _pageHistory.size() - 1, true))
                return fail("doPageHistory(_pageHistory, _pageHistory.size() - 1, true)", 326);
            if (aborted())
                break;
            next = nextTrial(_currentPage);
        }
        // Breaking out of the inner loop is not enough: this second check ends the outer loop
        // before it moves to another position.
        if (aborted())
            break;
        ++_currentPosition;
    }
    // A normal end and an abort between pages both arrive here, so an aborted survey also writes
    // its row.
    setCurrentTrial(nullptr);
    endRun(window != nullptr);
    return true;
}

// Moves one page from cursor, runs that page, then calls itself with the new index for the
// participant's next move. It returns true when the move leads outside the history or the run is
// aborted, and false when a step fails.
bool Survey::doPageHistory(QList<SurveyPage *> &history, int cursor, bool back)
{
    Script *script = owningScript() ? owningScript() : Script::current();
    int target = cursor + 1;
    if (back) {
        target = cursor - 1;
        // Skipped pages are removed on the way back, so their skip condition is tested afresh
        // later. With history A, S, C, where S was skipped, going back from C removes S, lowers
        // the position by one and lands on A at index 0.
        while (target >= 0 && !_skippedPages.isEmpty() && _skippedPages.contains(history.at(target))) {
            _skippedPages.removeOne(history.at(target));
            history.removeAt(target);
            if (_currentPosition > 1)
                --_currentPosition;
            --target;
        }
        // There is no earlier page to show, so the current page stays as it is and the caller
        // carries on from it.
        if (target < 0)
            return true;
    }
    if (target >= history.size())
        return true;
    _currentPage = history.at(target);
    if (back) {
        // nextQuestionNumber() increments before it returns. For a page whose first question is 4
        // the counter is set to 3, and the page numbers its questions from 4 again.
        setQuestionNumber(_currentPage->firstQuestionNumber() - 1);
        bool steppedBack = false;
        if (!backUp(steppedBack))
            return false;
        --_currentPageNumber;
        // The page left is selected afresh when the participant moves on.
        if (steppedBack && target == history.size() - 2)
            history.removeLast();
    } else {
        // Moving forward inside the history replays a page already drawn. It bypasses nextTrial(),
        // so the page number and trial counters are advanced here.
        ++_currentPageNumber;
        if (script)
            script->advanceTrialCounter();
        setCurrentTrialNumber(_currentPageNumber);
    }
    if (!_currentPage->run(0, _currentPageNumber)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("_currentPage->run(0, _currentPageNumber)")),
                          452, "ZTRuntime\\survey\\Survey");
        return false;
    }
    mergeTrialMembers(*_currentPage);
    // An abort counts as success at this level; runPages() makes the same check after the call and
    // ends the run.
    if (script && script->isAbortRequested())
        return true;
    if (_currentPage->wentBack()) {
        // A failure is reported at every level on the way out, while the cleanup happens once, in
        // runPages().
        if (!doPageHistory(history, target, true)) {
            reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("doPageHistory(history, cursor, true)")),
                              467, "ZTRuntime\\survey\\Survey");
            return false;
        }
    } else if (!doPageHistory(history, target, false)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("doPageHistory(history, cursor, false)")),
                          471, "ZTRuntime\\survey\\Survey");
        return false;
    }
    return true;
}

// ---- Properties ----

bool Survey::getProperty(int propertyId, ScriptValue &value, int index)
{
    // Settings answered here take precedence over the cases below.
    if (readUsedSetting(*this, propertyId, value))
        return true;
    switch (propertyId) {
    case PROP_BACKLABEL: value = _settings.backLabel; return true;
    case PROP_NEXTLABEL: value = _settings.nextLabel; return true;
    case PROP_FINISHLABEL: value = _settings.finishLabel; return true;
    case PROP_CURRENTPAGENUMBER: value = qint64(_currentPageNumber); return true;
    // The number last handed out, which is 0 before the first question.
    case PROP_CURRENTQUESTIONNUMBER: value = qint64(_questionCounter); return true;
    case PROP_ENCRYPT: value = isEncryptOn(); return true;
    // The built-in pass phrase is never shown.
    case PROP_ENCRYPTIONKEY: value = _defaultEncryptionKey ? QString() : _encryptionKey; return true;
    case PROP_FILE: value = _file; return true;
    // The file name and path are empty until validate() has created the data file.
    case PROP_FILENAME: value = _dataFile ? _dataFile->fileName() : QString(); return true;
    case PROP_FULLPATH: value = _dataFile ? _dataFile->path() : QString(); return true;
    case PROP_FONTHEIGHT: {
        Script *script = owningScript();
        Defaults *defaults = script ? script->defaultsElement() : nullptr;
        FontExpression font = _settings.font.hasParts() || !defaults ? _settings.font : defaults->font();
        value = font.evaluate().height();
        return true;
    }
    case PROP_PAGEFONTHEIGHT: value = pageFont().evaluate().height(); return true;
    case PROP_NAVIGATIONBUTTONHEIGHT:
    case PROP_NAVIGATIONBUTTONWIDTH: {
        ScriptExpression size = propertyId == PROP_NAVIGATIONBUTTONHEIGHT ? _settings.pairs._buttonHeight
                                                                          : _settings.pairs._buttonWidth;
        // An unset size is returned as an empty value, so a script can tell it from a size of
        // zero.
        value = size.isEmpty() ? ScriptValue() : size.evaluate();
        return true;
    }
    case PROP_PASSWORD: value = _password; return true;
    case PROP_USERID: value = _userId; return true;
    case PROP_SHOWBACKBUTTON: value = _settings.showBackButton != 0; return true;
    case PROP_SHOWNEXTBUTTON: value = _settings.showNextButton != 0; return true;
    case PROP_SHOWQUESTIONNUMBERS: value = _settings.showQuestionNumbers != 0; return true;
    // Unset (-1) and 1 read as true and other values as false. The flags above differ: there, any
    // value but 0 is true.
    case PROP_SHOWPAGENUMBERS: value = _settings.showPageNumbers == -1 || _settings.showPageNumbers == 1; return true;
    default: return Block::getProperty(propertyId, value, index);
    }
}

bool Survey::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The shared page settings are tried first; a property they do not accept goes on to the
    // survey's own cases and then to Block.
    if (_settings.setProperty(propertyId, value))
        return true;
    switch (propertyId) {
    case PROP_PAGEFONTHEIGHT: return _pageFont.setHeight(value);
    case PROP_PASSWORD: _password = value.toString(); return true;
    case PROP_USERID: _userId = value.toString(); return true;
    default: return Block::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
