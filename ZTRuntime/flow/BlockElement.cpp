// The block's settings, its trial loop, branching and end processing.
#include "flow/Block.h"

#include "flow/Counter.h"
#include "input/Input.h"
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "questions/Instruct.h"
#include "flow/List.h"
#include "flow/Monkey.h"
#include "flow/Response.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "app/RunWindow.h"

#include <QDebug>

namespace zentrel {

namespace {

// A missing script counts as no abort, so callers need not test for null.
bool anyAbort(const Script *script) { return script && script->isAbortRequested(); }

void flipDisplay()
{
    // Without a display this does nothing, and clearScreens() has the same guard.
    if (GraphicsBase *display = GraphicsBase::instance())
        display->flip(0);
}

void clearScreens()
{
    if (GraphicsBase::instance())
        RunWindow::clearAllScreens();
}

} // namespace

Block::Block(const QString &name) : Event(IT_BLOCK, name) {}

Block::Block(int type, const QString &name) : Event(type, name) {}

void Block::applyDefaults()
{
    Element::applyDefaults();
    const Script *script = currentScript(this);
    // The feedback flags are copied, so changing the defaults element later does not alter a block
    // that already has them. Without a script or a defaults element the members keep their initial
    // values.
    if (const Defaults *defaults = script ? script->defaultsElement() : nullptr) {
        _screenColor = ColorExpression(defaults->_screenColor);
        _feedbackCorrect = defaults->blockFeedbackCorrect();
        _feedbackWindow = defaults->blockFeedbackWindow();
        _feedbackLatency = defaults->blockFeedbackLatency();
        _feedbackMedianLatency = defaults->blockFeedbackMedianLatency();
    }
}

void Block::fireEvent(int attributeId)
{
    // Any other event id leaves the handler pointer null. The parent hears of the event only when
    // runOwnHandlers() answers true.
    QList<ScriptExpression> *handlers = attributeId == MEM_ONBLOCKBEGIN ? &_onBlockBegin
        : attributeId == MEM_ONBLOCKEND                                  ? &_onBlockEnd
                                                                          : nullptr;
    if (runOwnHandlers(handlers, attributeId) && parentEvent())
        parentEvent()->fireEvent(attributeId);
}

bool Block::setAttribute(const AttributeCommand &command)
{
    return readGuarded([&] { return readBlockSetting(command); });
}

bool Block::readBlockSetting(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_BGSTIM: {
        QStringList names;
        if (!parseWordList(this, command.value, names))
            return false;
        const Script *script = currentScript(this);
        // Repeating the attribute adds to the list and does not replace it; a stimulus named twice
        // is kept once, so it is staged once. An unknown name stops the reading, but the stimuli
        // found before it stay in the list.
        for (const QString &name : qAsConst(names)) {
            auto *stimulus = dynamic_cast<Stimulus *>(script ? script->findStimulus(name) : nullptr);
            if (!stimulus) {
                reportScriptError2(ErrCouldNotLocate, QStringLiteral("stimulus"), name);
                return false;
            }
            if (!_backgroundStimuli.contains(stimulus))
                _backgroundStimuli << stimulus;
        }
        return true;
    }
    case MEM_BLOCKFEEDBACK:
        return parseFeedbackAttribute(command.value, _feedbackLatency, _feedbackMedianLatency, _feedbackCorrect,
                                      _feedbackWindow);
    case MEM_CORRECTTARGET: return parseTarget(command.value, false);
    case MEM_LATENCYTARGET: return parseTarget(command.value, true);
    case MEM_ONBLOCKBEGIN: return parseExpressionAttribute(_onBlockBegin, command.value);
    case MEM_ONBLOCKEND: return parseExpressionAttribute(_onBlockEnd, command.value);
    case MEM_SCREENCOLOR: return _screenColor.parse(this, trimBlanks(command.value));
    default: return Event::setAttribute(command);
    }
}

// "(term, number[, count])" into branch expressions: the count test first, then the term test
// that branches back to this block.
bool Block::parseTarget(const QString &value, bool latency)
{
    const QString text = trimBlanks(value);
    if (!text.startsWith(QLatin1Char('('))) {
        reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    if (!text.endsWith(QLatin1Char(')'))) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    // Commas, semicolons and blanks all separate, and empty pieces are dropped: "(term, 80, 3)"
    // and "(term 80 3)" both give three parts.
    const QStringList parts =
        text.mid(1, text.size() - 2).split(QRegExp(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    // The two flags start differently because the number is required and the count is not: a
    // missing number leaves numberOk false, while a missing count leaves countOk true.
    bool numberOk = false;
    const double number = parts.size() >= 2 ? parts.at(1).toDouble(&numberOk) : 0.0;
    bool countOk = true;
    const double count = parts.size() >= 3 ? parts.at(2).toDouble(&countOk) : 0.0;
    if (parts.size() < 2 || parts.size() > 3 || !numberOk || !countOk) {
        reportScriptError(ErrNotValidSetting, text);
        return false;
    }
    // For a block with the qualified name b, the setting "(term, 80, 3)" becomes "if (
    // b.totalcount >= 3.000000 ) noblock" and then, for a correct target, "if ( term < 80.000000 )
    // b". The form is filled by one arg() call with several texts, which replaces all places in a
    // single pass, so a percent sign and digit inside the term is not taken for a place.
    const QString form = QStringLiteral("if ( %1 %2 %3 ) %4");
    QStringList expressions;
    // A count of 0, written or left out, adds no limit, and only the term test remains.
    if (count != 0.0) {
        // The count is the block's own property, written as a reference to it.
        expressions << form.arg(qualifiedName() + QStringLiteral(".totalcount"), QStringLiteral(">="),
                                QString::number(count, 'f', 6),
                                QStringLiteral("noblock"));
    }
    // The block repeats while its goal is missed: a latency still above the number, or a correct
    // value still below it.
    expressions << form.arg(parts.at(0), latency ? QStringLiteral(">") : QStringLiteral("<"),
                            QString::number(number, 'f', 6), qualifiedName());
    for (const QString &expression : qAsConst(expressions)) {
        AttributeCommand branch;
        branch.id = MEM_BRANCH;
        branch.value = QStringLiteral("[") + expression + QStringLiteral("]");
        // The texts go through the base class as ordinary /branch settings, in the order built. If
        // the second one is refused, the first has already been added.
        if (!Event::setAttribute(branch))
            return false;
    }
    return true;
}

void Block::validate()
{
    Event::validate();
    reportFirstUnassignedPosition(QStringLiteral("trials"), QStringLiteral("trial"));
}

bool Block::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CURRENTBLOCKNUMBER: value = qint64(_nCurrentBlockNumber); return true;
    case PROP_CURRENTTRIALNUMBER: value = qint64(_nCurrentTrialNumber); return true;
    // This is the number of positions in the sequence, not of trials run. Branches can make the
    // two differ.
    case PROP_TRIALSCOUNT: value = qint64(_sequence.size()); return true;
    // The colour is evaluated anew on every read, so a colour given as an expression answers with
    // its value at that moment.
    case PROP_SCREENCOLOR: value = ScriptValue(_screenColor.evaluate()); return true;
    case PROP_SCREENCOLORRED: value = qint64(_screenColor.evaluate().red()); return true;
    case PROP_SCREENCOLORGREEN: value = qint64(_screenColor.evaluate().green()); return true;
    case PROP_SCREENCOLORBLUE: value = qint64(_screenColor.evaluate().blue()); return true;
    default: return Event::getProperty(propertyId, value, index);
    }
}

bool Block::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The present colour supplies the channels that are not being set. With red 10, green 20 and
    // blue 30, setting green to 200 gives 10, 200, 30 with the same alpha. The result is a fixed
    // colour, so a colour expression set before is replaced by its value.
    const ZTColor color = _screenColor.evaluate();
    int red = color.red();
    int green = color.green();
    int blue = color.blue();
    switch (propertyId) {
    case PROP_SCREENCOLOR: _screenColor = ColorExpression(value.toColor()); return true;
    case PROP_SCREENCOLORRED: red = value.toInt(); break;
    case PROP_SCREENCOLORGREEN: green = value.toInt(); break;
    case PROP_SCREENCOLORBLUE: blue = value.toInt(); break;
    default: return Event::setProperty(propertyId, value, index);
    }
    _screenColor = ColorExpression(ZTColor(red, green, blue, color.alpha()));
    return true;
}

Event *Block::responder() const
{
    // run() clears the current trial before the end handlers, so reads made from them or after the
    // block fall back on the last trial. Before any trial both are null, and the response getters
    // answer an empty text or -1.
    if (_currentTrial)
        return _currentTrial;
    return _lastTrial;
}

QString Block::response() const { return responder() ? responder()->response() : QString(); }
QString Block::responseText() const { return responder() ? responder()->responseText() : QString(); }
int Block::responseX() const { return responder() ? responder()->responseX() : -1; }
int Block::responseY() const { return responder() ? responder()->responseY() : -1; }
int Block::responseMonitor() const { return responder() ? responder()->responseMonitor() : -1; }

bool Block::addMember(Element *element) { return addSequenceMember(element, _trialMembers, _listMembers); }

bool Block::addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position)
{
    if (!Event::addToSequence(sequence, set, position))
        return false;
    // A trial's frame selections are drawn as one order over every position it can run at.
    for (Element *member : qAsConst(set->members)) {
        auto *trial = dynamic_cast<Trial *>(member);
        if (!trial)
            continue;
        // A trial that can run at three positions passes here three times, so each of its
        // non-empty frames gets an order three longer. Members that are not trials themselves,
        // such as lists, are passed over.
        for (const std::shared_ptr<ZTSet> &frame : trial->sequence()) {
            if (frame && frame->count() > 0)
                ++frame->orderLength;
        }
    }
    return true;
}

bool Block::evaluateBranch(ScriptExpression &expression, Event *&target)
{
    // Only a block or a survey is accepted as a branch target.
    return evaluateBranchOf(expression, target, [](int type) { return type == IT_BLOCK || type == IT_SURVEY; });
}

// ---- Run ----

bool Block::run(int blockNumber, int)
{
    // The second argument is unused, since the block counts its own trials. False means that a
    // preparation or a trial failed; an abort is a normal end and answers true.
    Script *script = currentScript(this);
    setStartTime(script ? script->elapsedMs() : 0);
    if (script) {
        script->setCurrentBlock(this, blockNumber);
        // The flag is cleared before anything tests it, so an abort asked of an earlier block does
        // not end this one.
        script->setAbortBlock(false);
    }
    // Both numbers are set before prepare(), whose begin handlers can read them as properties.
    _nCurrentBlockNumber = blockNumber;
    _nCurrentTrialNumber = 0;
    qDebug().noquote() << QStringLiteral("Block::run(%1) currentBlock=%2 name=%3")
                              .arg(blockNumber)
                              .arg(script ? script->blockCounter() : 0)
                              .arg(name());
    recordAudit();
    if (script)
        script->setCurrentEventSettings(_screenColor);
    clearScreens();

    if (!prepare()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("prepare()")), __LINE__, __FILE__);
        return false;
    }
    if (!_preInstructions.isEmpty()) {
        if (auto *instruct = dynamic_cast<Instruct *>(script ? script->instructElement() : nullptr))
            instruct->showInstructionPages(this, _preInstructions);
    }
    if (anyAbort(script))
        return true;

    clearScreens();
    const qint64 now = script ? script->elapsedMs() : 0;
    for (Stimulus *stimulus : qAsConst(_backgroundStimuli)) {
        stimulus->animateAt(now);
        stimulus->stage();
        stimulus->startOutput();
    }
    // One flip after the loop brings all background stimuli up together.
    if (!_backgroundStimuli.isEmpty())
        flipDisplay();
    startSoundCapture();

    int position = 1;
    while (position <= _sequence.size()) {
        // Positions count from 1. nextTrial(nullptr) opens the position, and the inner loop then
        // asks for followers until it gets null, so one position can run more than one trial.
        _currentPosition = position;
        Trial *trial = nextTrial(nullptr);
        _currentTrial = trial;
        while (trial) {
            if (anyAbort(script)) {
                finishBlock();
                return true;
            }
            // A skipped trial has already been counted by adoptTrial(), but it does not become the
            // last trial and does not bring its counters and stimuli to the block.
            if (!trial->shouldSkip()) {
                _lastTrial = trial;
                if (!trial->run(_nCurrentBlockNumber, _nCurrentTrialNumber)) {
                    reportSourceError(QStringLiteral("%1 failed")
                                          .arg(QLatin1String("_currentTrial->run(_nCurrentBlockNumber, _nCurrentTrialNumber)")),
                                      __LINE__, __FILE__);
                    return false;
                }
                mergeTrialMembers(*trial);
                // These stops are tested only after a trial has run, so a timeout never cuts in
                // between skipped trials.
                if (isTimedOut() || shouldStop() || (parentEvent() && parentEvent()->shouldStop())) {
                    // Moving past the end stops the outer loop too: with 10 positions this sets
                    // 11, the increment below makes it 12, and the loop test fails.
                    position = _sequence.size() + 1;
                    break;
                }
            }
            trial = nextTrial(_currentTrial);
            _currentTrial = trial;
        }
        ++position;
    }
    // From here the response getters answer from the last trial, which the end handlers and the
    // branch test in finishBlock() may read.
    _currentTrial = nullptr;

    // The finished run counts before the end handlers and the branch read the count, as a
    // trial's does: a repetition limit of n then means n runs.
    currentRecord().incrementCount();
    totalRecord().incrementCount();
    finishBlock();
    if (!_postInstructions.isEmpty()) {
        if (auto *instruct = dynamic_cast<Instruct *>(script ? script->instructElement() : nullptr))
            instruct->showInstructionPages(this, _postInstructions);
    }
    // The block stays the script's current one until the closing instruction pages have been
    // shown. Only then is the screen colour put back to the default, before the last clearing, and
    // the current block reset.
    if (script) {
        if (Defaults *defaults = script->defaultsElement())
            script->setScreenColor(defaults->_screenColor);
        script->setCurrentBlock(nullptr, 0);
    }
    clearScreens();
    return true;
}

void Block::mergeTrialMembers(const Trial &trial, QList<Selector *> &counters, QList<Stimulus *> &stimuli)
{
    // Null entries are skipped and the order of first appearance is kept, so merging the same
    // trial after every run adds nothing twice.
    for (Selector *counter : trial.counters()) {
        if (counter && !counters.contains(counter))
            counters << counter;
    }
    for (Stimulus *stimulus : trial.countedStimuli()) {
        if (stimulus && !stimuli.contains(stimulus))
            stimuli << stimulus;
    }
}

// The trial about to run counts as this block's next trial and reports to it.
Trial *Block::adoptTrial(Trial *trial)
{
    // The counters go up before the trial runs, so the first trial of a block is number 1, and a
    // skipped trial uses up a number.
    ++_nCurrentTrialNumber;
    if (Script *script = currentScript(this))
        script->advanceTrialCounter();
    // A trial can be used by more than one block. When it last reported elsewhere, it is taken
    // over and its statistics start afresh, so results of the other block do not mix in. A trial
    // that is already this block's keeps counting.
    if (trial->parentEvent() != this) {
        trial->setParentEvent(this);
        trial->resetStatistics();
    }
    return trial;
}

Trial *Block::nextTrial(Trial *previous)
{
    PositionStep step = PositionStep::Selected;
    Element *member = nextPositionMember(previous, QStringLiteral("trials"), QStringLiteral("trial"), step);
    // When the sequence ends here, the trial that came before is kept as the last one, so it can
    // still answer for the block's response.
    if (step == PositionStep::Ended)
        _lastTrial = previous;
    // A member that is not a trial ends the position just as no member does, and neither touches
    // the trial counters.
    auto *trial = dynamic_cast<Trial *>(member);
    if (!trial)
        return nullptr;
    return adoptTrial(trial);
}

bool Block::prepare()
{
    // The flag makes a second call harmless: a block prepared ahead does not fire its begin
    // handlers again when run() calls this. finishBlock() clears it, so the next run prepares
    // anew.
    if (_prepared)
        return true;
    fireEvent(MEM_ONBLOCKBEGIN);
    return prepareMembers();
}

void Block::extendTrialMembers()
{
    // The list items join first, so the branch targets are collected from them too and not only
    // from the trials named directly.
    List::joinItemElements(_listMembers, _trialMembers);
    joinBranchTargets(_trialMembers, &Event::collectBranchTrials);
}

void Block::gatherCounters(QList<Selector *> *counters)
{
    // An expt gathers its blocks before they prepare: the members are complete all the same.
    extendTrialMembers();
    QList<Selector *> found;
    // The block's own response settings come before its parent's. Either may be missing, and so
    // may the parent.
    for (Event *event : {static_cast<Event *>(this), parentEvent()}) {
        if (Response *settings = event ? event->ownResponse() : nullptr)
            settings->gatherCounters(&found);
    }
    mergeInto(_counters, found);
    for (Stimulus *stimulus : qAsConst(_backgroundStimuli))
        addCounter(stimulus->itemCounter());
    // The trials write straight into the block's own list, so it is complete before the base class
    // is given the caller's list. prepareMembers() passes null, as it only wants the block's list
    // filled.
    for (Trial *trial : qAsConst(_trialMembers))
        trial->gatherCounters(&_counters);
    Event::gatherCounters(counters);
}

void Block::gatherStimuli(QList<Stimulus *> *stimuli)
{
    extendTrialMembers();
    QList<Element *> found;
    for (Event *event : {static_cast<Event *>(this), parentEvent()}) {
        if (Response *settings = event ? event->ownResponse() : nullptr)
            settings->gatherStimuli(found);
    }
    // The settings may name elements of other kinds, hence the cast to a stimulus.
    for (Element *element : qAsConst(found))
        addCountedStimulus(dynamic_cast<Stimulus *>(element));
    for (Stimulus *stimulus : qAsConst(_backgroundStimuli))
        addCountedStimulus(stimulus);
    for (Trial *trial : qAsConst(_trialMembers))
        trial->gatherStimuli(&countedStimuliList());
    Event::gatherStimuli(stimuli);
}

bool Block::prepareMembers()
{
    // Statistics are reset before the trials run, so the feedback page and the window adjustment
    // at the end rest on this run alone.
    resetStatistics();
    if (Script *script = currentScript(this); script && script->isMonkeyMode()) {
        if (auto *monkey = dynamic_cast<Monkey *>(script->monkeyElement()))
            monkey->prepareCorrectSelector(_sequence.size());
    }
    extendTrialMembers();
    // The members must be complete at this point, or a trial reached only through a list or a
    // branch would miss the reset and keep another parent.
    for (Trial *trial : qAsConst(_trialMembers)) {
        trial->setParentEvent(this);
        trial->resetStatistics();
    }
    // Gathering walks all members, so it is skipped once the flags say it has been done.
    if (!_stimuliGathered)
        gatherStimuli(nullptr);
    if (!_countersGathered)
        gatherCounters(nullptr);
    // The sets of the block's sequence and then the frames inside each trial start their selection
    // over, so that a repeated block does not carry on where the last run stopped. Empty frames
    // have nothing to select.
    for (const std::shared_ptr<ZTSet> &set : qAsConst(_sequence)) {
        if (set)
            set->resetSelection();
    }
    for (Trial *trial : qAsConst(_trialMembers)) {
        for (const std::shared_ptr<ZTSet> &frame : trial->sequence()) {
            if (frame && frame->count() > 0)
                frame->resetSelection();
        }
    }
    for (int i = 0; i < _backgroundStimuli.size(); ++i) {
        if (!_backgroundStimuli.at(i)->prepare()) {
            reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("_backgroundStimuli.at(i)->prepare()")),
                              __LINE__, __FILE__);
            // Leaving here keeps the prepared flag unset, so a later prepare() starts from the
            // beginning, begin handlers included.
            return false;
        }
    }
    _currentTrial = nullptr;
    // The target of the last run must not outlive it, or cachedBranchTarget() would answer with an
    // old choice.
    _branchTarget = nullptr;
    captureTimeout();
    _prepared = true;
    return true;
}

void Block::finishBlock()
{
    // The order matters: the end handlers run before the branch is chosen, so values they change
    // count in its conditions. The answer of branchTarget() is not needed here, because the choice
    // is kept for cachedBranchTarget(). The feedback page comes after both, with the screens
    // cleared before and after it.
    _prepared = false;
    fireEvent(MEM_ONBLOCKEND);
    branchTarget();
    clearScreens();
    showBlockFeedback();
    clearScreens();
    finishSoundCapture();
    for (Stimulus *stimulus : qAsConst(_backgroundStimuli))
        stimulus->unprepare();
    // The window adapts for the trial still current, else the block's own, else the expt's.
    Response *settings = nullptr;
    const Script *script = currentScript(this);
    auto *current = script ? dynamic_cast<Event *>(script->currentTrial()) : nullptr;
    for (Event *event : {current, static_cast<Event *>(this), parentEvent()}) {
        Response *own = event ? event->ownResponse() : nullptr;
        // An event whose own settings use another mode does not end the search: if the block has
        // settings without a window and the expt has one, the expt's window is adjusted.
        if (own && own->mode() == RM_WINDOW) {
            settings = own;
            break;
        }
    }
    if (settings)
        settings->window().adjust(currentStatistics());
    // Images are held across trials and let go only here. The list keeps its entries, and
    // addCachedStimuli() keeps them unique when the block runs again.
    for (Stimulus *stimulus : qAsConst(_imageCache))
        stimulus->releaseImage();
}

// There are two answers: the return value tells whether the counters went back, and steppedBack
// whether the set had an earlier selection to return to.
bool Block::backUp(bool &steppedBack)
{
    steppedBack = false;
    Script *script = currentScript(this);
    if (_nCurrentTrialNumber <= 0) {
        reportWarningText(QStringLiteral("Attempt to backup when current trial is %1").arg(_nCurrentTrialNumber));
        return false;
    }
    if (!script || script->trialCounter() <= 0) {
        reportWarningText(QStringLiteral("Attempt to backup when script current trial is %1")
                              .arg(script ? script->trialCounter() : 0));
        return false;
    }
    // At position 4 this goes to 3, and the set is then read at index 2, as the list counts from
    // 0. Position 1 stays where it is and only the counters go down.
    if (_currentPosition > 1)
        --_currentPosition;
    script->retreatTrialCounter();
    --_nCurrentTrialNumber;
    // value() answers a null pointer for an index outside the sequence, so an empty sequence
    // leaves steppedBack false.
    const std::shared_ptr<ZTSet> set = _sequence.value(_currentPosition - 1);
    steppedBack = set && set->previous();
    return true;
}

bool Block::presentBackgroundStimuli()
{
    clearScreens();
    const Script *script = currentScript(this);
    const qint64 now = script ? script->elapsedMs() : 0;
    for (Stimulus *stimulus : qAsConst(_backgroundStimuli)) {
        stimulus->animateAt(now);
        stimulus->stage();
        stimulus->startOutput();
    }
    GraphicsBase *display = GraphicsBase::instance();
    // Having no display counts as success, so the answer is false only when a flip fails.
    return display ? display->flip(0) : true;
}

void Block::addCachedStimuli(const QList<Stimulus *> &stimuli)
{
    for (Stimulus *stimulus : stimuli) {
        // Several trials may share a stimulus; keeping it once means it is trimmed and released
        // once per pass.
        if (stimulus && !_imageCache.contains(stimulus))
            _imageCache << stimulus;
    }
}

void Block::trimImageCache()
{
    for (Stimulus *stimulus : qAsConst(_imageCache))
        stimulus->trimCache();
}

QString Block::blockFeedbackText(const Statistics &statistics) const
{
    // The pieces follow a fixed order, whatever order the setting named them in. With none chosen
    // the text stays empty, and showBlockFeedback() then shows no page.
    QString text;
    if (_feedbackCorrect)
        text += QStringLiteral("\n\nPercent of Correct Responses:   %1%.\n\n\n").arg(statistics.percentCorrect());
    if (_feedbackWindow)
        text += QStringLiteral("Percent of Responses in Window:   %1%.\n\n\n").arg(statistics.percentInWindow());
    if (_feedbackLatency) {
        // The mean is cut to six significant digits: 512.34567 is shown as 512.346.
        text += QStringLiteral("Average Response Time:   %1 milliseconds.\n\n\n")
                    .arg(QString::number(statistics.meanLatency(), 'g', 6));
    }
    if (_feedbackMedianLatency)
        text += QStringLiteral("Median Response Time:   %1 milliseconds.").arg(statistics.medianLatency());
    return text;
}

void Block::showBlockFeedback()
{
    const QString text = blockFeedbackText(currentStatistics());
    if (text.isEmpty())
        return;
    const Script *script = currentScript(this);
    if (auto *instruct = dynamic_cast<Instruct *>(script ? script->instructElement() : nullptr))
        instruct->showTextPage(this, text);
}

} // namespace zentrel
