// The block: runs trials position by position from its trial sequence, with background
// stimuli, instruction pages, handlers, branching and a summary of the block's responses.
// The class is implemented in BlockElement.cpp.
#pragma once

#include "flow/Event.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QList>

namespace zentrel {

class Selector;
class Trial;

class Block : public Event
{
public:
    explicit Block(const QString &name);

    bool isBlock() const override { return true; }
    void applyDefaults() override;
    void fireEvent(int attributeId) override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool run(int blockNumber, int trialNumber) override;

    QString response() const override;
    QString responseText() const override;
    int responseX() const override;
    int responseY() const override;
    int responseMonitor() const override;

    bool addMember(Element *element) override;
    bool addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position) override;
    bool evaluateBranch(ScriptExpression &expression, Event *&target) override;
    // Those of the response settings (the block's and its expt's), of the background stimuli and
    // of every trial member.
    void gatherCounters(QList<Selector *> *counters) override;
    void gatherStimuli(QList<Stimulus *> *stimuli) override;

    virtual void finishBlock();
    virtual bool prepare();
    // The trial to run next after previous (null at a position's start); null when the
    // position is used up.
    virtual Trial *nextTrial(Trial *previous);
    virtual bool backUp(bool &steppedBack);
    bool presentBackgroundStimuli();

    // A finishing trial hands over its stimuli that keep an image; the block releases them at
    // its end and lets them trim their caches after every trial.
    void addCachedStimuli(const QList<Stimulus *> &stimuli);
    void trimImageCache();

    // The summary page text of the statistics, empty when no piece is asked for.
    QString blockFeedbackText(const Statistics &statistics) const;

    Trial *currentTrial() const { return _currentTrial; }
    // The target chosen at the end of the last run, without evaluating again.
    Event *cachedBranchTarget() const { return _branchTarget; }
    int currentTrialNumber() const { return _nCurrentTrialNumber; }
    const QList<Trial *> &trialMembers() const { return _trialMembers; }
    const ColorExpression &screenColorSetting() const { return _screenColor; }

    // The trial's counters join the first list and its counted stimuli the second, each once.
    static void mergeTrialMembers(const Trial &trial, QList<Selector *> &counters, QList<Stimulus *> &stimuli);

protected:
    // The survey is a block of its own type.
    Block(int type, const QString &name);
    // The preparation without /onblockbegin: statistics, members, selections, background stimuli.
    bool prepareMembers();
    void setCurrentTrialNumber(int number) { _nCurrentTrialNumber = number; }
    void setCurrentTrial(Trial *trial) { _currentTrial = trial; }
    // A trial that has run brings its members to the block's.
    void mergeTrialMembers(const Trial &trial) { mergeTrialMembers(trial, _counters, countedStimuliList()); }

private:
    bool readBlockSetting(const AttributeCommand &command);
    Trial *adoptTrial(Trial *trial);
    // The trials that are items of the list members, then those the members' /branch names.
    void extendTrialMembers();
    bool parseTarget(const QString &value, bool latency);
    void showBlockFeedback();
    Event *responder() const;

    QList<Stimulus *> _backgroundStimuli;  // not owned
    QList<Stimulus *> _imageCache;         // not owned
    QList<Trial *> _trialMembers;          // not owned
    QList<Element *> _listMembers;         // not owned
    bool _feedbackCorrect = false;
    bool _feedbackWindow = false;
    bool _feedbackLatency = false;
    bool _feedbackMedianLatency = false;
    int _nCurrentTrialNumber = 0;
    QList<ScriptExpression> _onBlockBegin;
    QList<ScriptExpression> _onBlockEnd;
    ColorExpression _screenColor;
    Trial *_currentTrial = nullptr;  // not owned
    Trial *_lastTrial = nullptr;     // not owned
    int _nCurrentBlockNumber = 0;
};

} // namespace zentrel
