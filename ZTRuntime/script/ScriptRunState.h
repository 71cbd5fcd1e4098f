// The run state of one Script: the expt, block and trial that run and their numbers, the
// selection counters, the abort requests, whether the run is on, and its data recording.
#pragma once

#include <QString>
#include <QStringList>

namespace zentrel {

class PropertyBag;

class ScriptRunState
{
public:
    // Abort requests: set on the current Script only.
    bool abortAll() const { return _abortAll; }
    bool abortBatch() const { return _abortBatch; }
    bool abortScript() const { return _abortScript; }
    bool abortBlock() const { return _abortBlock; }
    void setAbortAll(bool on) { _abortAll = on; }
    void setAbortBatch(bool on) { _abortBatch = on; }
    void setAbortScript(bool on) { _abortScript = on; }
    void setAbortBlock(bool on) { _abortBlock = on; }
    bool isAbortRequested() const { return _abortAll || _abortBatch || _abortScript || _abortBlock; }
    QString abortRequestText() const;

    // The selection counters: every trial run advances the trial counter, the expt the block
    // counter each time it starts a block; selectors compare them with their last selection.
    int trialCounter() const { return _trialCounter; }
    void advanceTrialCounter() { ++_trialCounter; }
    void retreatTrialCounter() { --_trialCounter; }
    int blockCounter() const { return _blockCounter; }
    void advanceBlockCounter() { ++_blockCounter; }

    PropertyBag *currentExpt() const { return _currentExpt; }
    PropertyBag *currentBlock() const { return _currentBlock; }
    int currentBlockNumber() const { return _blockNumber; }
    PropertyBag *currentTrial() const { return _currentTrial; }
    int currentTrialNumber() const { return _trialNumber; }
    void setCurrentExpt(PropertyBag *expt) { _currentExpt = expt; }
    void setCurrentBlock(PropertyBag *block, int number) { _currentBlock = block; _blockNumber = number; }
    void setCurrentTrial(PropertyBag *trial, int number) { _currentTrial = trial; _trialNumber = number; }
    // The block and trial go with their elements; their numbers stay readable.
    void forgetCurrentEvents() { _currentBlock = _currentTrial = nullptr; }

    // Between the start and the end of run: only then is a posted execution error the run's
    // one error that goes past the log; errors of the build or of a script that never runs all
    // go on, so none of them hides the first error of the run.
    bool isRunning() const { return _running; }
    void setRunning(bool on)
    {
        if (on && !_running)
            _executionErrorPosted = false;
        _running = on;
    }
    bool executionErrorPosted() const { return _executionErrorPosted; }
    void setExecutionErrorPosted() { _executionErrorPosted = true; }

    // The run's data recording: the data file targets opened during the run (paths on the
    // desktop, file names in web mode) and the flag set while a data row is built.
    QStringList &dataFileTargets() { return _dataFileTargets; }
    bool isRecordingData() const { return _recordingData; }
    void setRecordingData(bool on) { _recordingData = on; }
    void clearDataRecording()
    {
        _dataFileTargets.clear();
        _recordingData = false;
    }

private:
    PropertyBag *_currentExpt = nullptr;
    PropertyBag *_currentBlock = nullptr;
    PropertyBag *_currentTrial = nullptr;
    int _trialNumber = 0;
    int _blockNumber = 0;
    int _trialCounter = 0;
    int _blockCounter = 0;
    bool _abortAll = false;
    bool _abortBatch = false;
    bool _abortScript = false;
    bool _abortBlock = false;
    bool _executionErrorPosted = false;
    bool _running = false;
    QStringList _dataFileTargets;
    bool _recordingData = false;
};

} // namespace zentrel
