// The expt's settings, its group, and its block loop.
#include "flow/Expt.h"

#include "model/AttributeSyntax.h"
#include "flow/Block.h"
#include "questions/Instruct.h"
#include "flow/List.h"
#include "flow/Response.h"
#include "stimuli/Stimulus.h"
#include "values/ScriptValue.h"
#include "script/Util.h"

namespace zentrel {

namespace {

const QString kBlocksAttribute = QStringLiteral("blocks");
const QString kBlockKind = QStringLiteral("block");

} // namespace

bool Expt::setAttribute(const AttributeCommand &command)
{
    return readGuarded([&] { return readExptSetting(command); });
}

bool Expt::readExptSetting(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_GROUPASSIGNMENT: {
        bool handled = false;
        return parseTableAttribute(command, _groupAssignment, handled);
    }
    // The three attributes share one form and the same fields. The number passed is the assignment
    // code that each stands for: 0 group number, 2 session number, 3 subject number.
    case MEM_GROUPS: return parseGroupsAttribute(command.value, 0, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_SESSIONS: return parseGroupsAttribute(command.value, 2, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_SUBJECTS: return parseGroupsAttribute(command.value, 3, _groupNumbers, _groupCount, _groupAssignment);
    case MEM_ONBLOCKBEGIN: return parseExpressionAttribute(_onBlockBegin, command.value);
    case MEM_ONBLOCKEND: return parseExpressionAttribute(_onBlockEnd, command.value);
    case MEM_ONEXPTBEGIN: return parseExpressionAttribute(_onExptBegin, command.value);
    case MEM_ONEXPTEND: return parseExpressionAttribute(_onExptEnd, command.value);
    default: return Event::setAttribute(command);
    }
}

void Expt::validate()
{
    Event::validate();
    reportFirstUnassignedPosition(QStringLiteral("blocks"), QStringLiteral("block"));
}

bool Expt::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_BLOCKCOUNT:
    case PROP_BLOCKSCOUNT: value = qint64(_sequence.size()); return true;
    case PROP_CURRENTBLOCKNUMBER: value = qint64(_nCurrentBlockNumber); return true;
    case PROP_CURRENTGROUPNUMBER: value = qint64(_currentGroupNumber); return true;
    case PROP_CURRENTTRIALNUMBER: value = qint64(currentStatistics().trialCount()); return true;
    case PROP_GROUPCOUNT: value = qint64(_groupCount); return true;
    default: return Event::getProperty(propertyId, value, index);
    }
}

void Expt::fireEvent(int attributeId)
{
    QList<ScriptExpression> *handlers = attributeId == MEM_ONBLOCKBEGIN ? &_onBlockBegin
        : attributeId == MEM_ONBLOCKEND                                  ? &_onBlockEnd
        : attributeId == MEM_ONEXPTBEGIN                                 ? &_onExptBegin
        : attributeId == MEM_ONEXPTEND                                   ? &_onExptEnd
                                                                          : nullptr;
    runOwnHandlers(handlers, attributeId);
}

// The response queries answer for the block most recently entered. Before the first one they give
// empty text or -1; after the run the last block's answers stay readable until the next run clears
// the pointer.
QString Expt::response() const { return _currentBlock ? _currentBlock->response() : QString(); }
QString Expt::responseText() const { return _currentBlock ? _currentBlock->responseText() : QString(); }
int Expt::responseX() const { return _currentBlock ? _currentBlock->responseX() : -1; }
int Expt::responseY() const { return _currentBlock ? _currentBlock->responseY() : -1; }
int Expt::responseMonitor() const { return _currentBlock ? _currentBlock->responseMonitor() : -1; }

bool Expt::addMember(Element *element)
{
    // Blocks and lists go to separate members, and prepare later brings the blocks that the lists
    // can select in among the others.
    return addSequenceMember(element, _blockMembers, _listMembers);
}

bool Expt::evaluateBranch(ScriptExpression &expression, Event *&target)
{
    return evaluateBranchOf(expression, target, [](int type) { return type == IT_EXPT; });
}

void Expt::assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId, int randomNumber)
{
    // The number is kept for isSelectedForGroup, so the group must be assigned before that is
    // asked. Without a script it is 0.
    const Script *script = currentScript(this);
    _currentGroupNumber = script ? script->parseSubjectId(groupId, subjectId, sessionId, randomNumber, _groupCount,
                                                          _groupAssignment)
                                 : 0;
}

bool Expt::isSelectedForGroup() const
{
    // An expt without group numbers suits every group. One declared as "(1 of 2)" is selected only
    // while the current group number is 1.
    return _groupNumbers.isEmpty() || _groupNumbers.contains(_currentGroupNumber);
}

// The begin handlers fire on every call, but the gathering below is done once until run clears
// _prepared.
bool Expt::prepare()
{
    fireEvent(MEM_ONEXPTBEGIN);
    if (_prepared)
        return true;
    // The order matters: blocks from the lists join first, so that their branch targets are found
    // too. Only then is the member list complete for setting parents and for gathering stimuli and
    // counters.
    List::joinItemElements(_listMembers, _blockMembers);
    joinBranchTargets(_blockMembers, &Event::collectBranchElements);
    for (Block *block : qAsConst(_blockMembers))
        block->setParentEvent(this);
    gatherStimuli(nullptr);
    gatherCounters(nullptr);
    _prepared = true;
    _currentBlock = nullptr;
    _branchTarget = nullptr;
    captureTimeout();
    return true;
}

// The counters of the response settings and of the blocks are collected in this expt's own list
// first. The base class comes last, when that list is filled, and receives the caller's list.
void Expt::gatherCounters(QList<Selector *> *counters)
{
    if (Response *settings = ownResponse()) {
        QList<Selector *> found;
        settings->gatherCounters(&found);
        mergeInto(_counters, found);
    }
    for (Block *block : qAsConst(_blockMembers))
        block->gatherCounters(&_counters);
    Event::gatherCounters(counters);
}

void Expt::gatherStimuli(QList<Stimulus *> *stimuli)
{
    if (Response *settings = ownResponse()) {
        QList<Element *> found;
        settings->gatherStimuli(found);
        for (Element *element : qAsConst(found))
            addCountedStimulus(dynamic_cast<Stimulus *>(element));
    }
    for (Block *block : qAsConst(_blockMembers))
        block->gatherStimuli(&countedStimuliList());
    Event::gatherStimuli(stimuli);
}

// Returns false only when prepare or a block fails; a stop or an abort still counts as success. A
// firstBlock above 1 starts partway through, and the second argument is not used.
bool Expt::run(int firstBlock, int)
{
    Script *script = currentScript(this);
    setStartTime(script ? script->elapsedMs() : 0);
    if (script) {
        // Cleared at the start so that an abort requested during an earlier run does not carry
        // over into this one.
        script->setAbortAll(false);
        script->setAbortBatch(false);
        script->setAbortScript(false);
        script->setCurrentExpt(this);
    }
    auto *instruct = dynamic_cast<Instruct *>(script ? script->instructElement() : nullptr);
    const int positions = _sequence.size();
    bool result = prepare();
    if (!result) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("prepare()")), __LINE__, __FILE__);
    } else {
        // The opening pages belong to the beginning of the expt, so a run that starts at a later
        // block leaves them out.
        if (instruct && firstBlock == 1 && !_preInstructions.isEmpty())
            instruct->showInstructionPages(this, _preInstructions);
        _currentBlock = nullptr;
        _nCurrentBlockNumber = 0;
        startSoundCapture();
        bool stopped = false;
        for (int p = 1; p <= positions && result && !stopped; ++p) {
            _currentPosition = p;
            PositionStep step = PositionStep::Selected;
            // Null asks for the first member of this position. Further down the finished block is
            // passed instead, which lets a branch lead on to another block before the position
            // ends; step tells how the member was found.
            auto *block = dynamic_cast<Block *>(nextPositionMember(nullptr, kBlocksAttribute, kBlockKind, step));
            while (block) {
                _currentBlock = block;
                // A stop ends both loops but leaves result true. It also keeps the closing
                // instruction pages from being shown.
                if (shouldStop()) {
                    stopped = true;
                    break;
                }
                if (!block->shouldSkip()) {
                    // Skipped blocks get no number. Blocks before firstBlock do, though they are
                    // not run: with firstBlock 3, the first two are only counted and the third
                    // runs as number 3, just as in a full run.
                    ++_nCurrentBlockNumber;
                    if (script)
                        script->advanceBlockCounter();
                    if (_nCurrentBlockNumber >= firstBlock && !block->run(_nCurrentBlockNumber, 0)) {
                        reportSourceError(QStringLiteral("%1 failed")
                                              .arg(QLatin1String("_currentBlock->run(_nCurrentBlockNumber, 0)")),
                                          __LINE__, __FILE__);
                        result = false;
                        break;
                    }
                    if (scriptAbortRequested())
                        return true;
                }
                block = dynamic_cast<Block *>(nextPositionMember(block, kBlocksAttribute, kBlockKind, step));
                // A block reached by a branch gets this expt as its parent before the loop comes
                // round to run it.
                if (block && step == PositionStep::Branched)
                    block->setParentEvent(this);
            }
        }
        finishSoundCapture();
        if (result && !stopped && instruct && !_postInstructions.isEmpty())
            instruct->showInstructionPages(this, _postInstructions);
    }
    // Lets the next run gather its members, stimuli and counters anew.
    _prepared = false;
    fireEvent(MEM_ONEXPTEND);
    // Worked out after the end handlers, so that what they change can still affect the branch. The
    // returned target is not needed here.
    branchTarget();
    return result;
}

} // namespace zentrel
