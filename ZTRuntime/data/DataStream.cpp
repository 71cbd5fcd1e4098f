/*
 * Samples rows of the current trial at a fixed rate. start() notes the time and joins the run
 * loop; each pump then calls update(), which records a row once the next due time is reached, and
 * stop() leaves the loop and clears the counters. All times are the script's elapsed microseconds,
 * and a _startUs other than 0 is what marks the stream as started.
 */
#include "data/DataStream.h"

#include "model/AttributeSyntax.h"
#include "script/ErrorTable.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"

#include <limits>

namespace zentrel {

namespace {

quint64 elapsedUsNow()
{
    const Script *script = Script::current();
    // 0 stands for "stopped" and "no sample yet": a reading of 0 counts as 1 µs.
    return script ? quint64(qMax<qint64>(script->elapsedUs(), 1)) : 1;
}

} // namespace

DataStream::DataStream(const QString &name) : DataManager(IT_DATASTREAM, name)
{
    _separateFilesSetting = 1;
}

DataStream::~DataStream()
{
    if (_startUs != 0 && g_runLoop)
        g_runLoop->remove(this);
}

bool DataStream::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_ELAPSEDTIME) {
        value = _elapsedMs;
        return true;
    }
    return DataManager::getProperty(propertyId, value, index);
}

bool DataStream::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FREQUENCY: {
        const int maximum = std::numeric_limits<int>::max();
        int value = 0;
        const int end = readInteger(command.value, 0, value);
        // Refused before the division below, so the period stays finite; 50 gives 20000 µs.
        if (value < 1) {
            report(errorText(ErrIntegerOutOfRange).arg(trimBlanks(command.value)).arg(1).arg(maximum),
                   NotificationType::ScriptError, ErrIntegerOutOfRange);
            return false;
        }
        _frequency = value;
        _periodUs = 1000000.0 / _frequency;
        checkValueRest(this, command.value, end, -1);
        return true;
    }
    // Accepted without effect, so these attributes cannot replace the 1 that the constructor sets
    // for separate files.
    case MEM_AUDIT:
    case MEM_ENCRYPT:
    case MEM_SEPARATEFILES:
        return true;
    default:
        return DataManager::setAttribute(command);
    }
}

void DataStream::start()
{
    if (_startUs != 0)
        return;
    _startUs = elapsedUsNow();
    _firstSampleUs = 0;
    _elapsedMs = 0;
    _samplesTaken = 0;
    _nextDueUs = 0;
    if (g_runLoop)
        g_runLoop->add(this);
}

void DataStream::stop()
{
    if (_startUs == 0)
        return;
    _startUs = _firstSampleUs = 0;
    _elapsedMs = 0;
    _samplesTaken = 0;
    _nextDueUs = 0;
    if (g_runLoop)
        g_runLoop->remove(this);
}

bool DataStream::update()
{
    if (_startUs == 0)
        return false;
    const quint64 now = elapsedUsNow();
    if (_firstSampleUs == 0)
        _firstSampleUs = now;
    if (qint64(now) < _nextDueUs)
        return false;
    ++_samplesTaken;
    _elapsedMs = double(now - _firstSampleUs) / 1000.0;
    const Script *script = Script::current();
    recordTrialData(script ? dynamic_cast<Trial *>(script->currentTrial()) : nullptr);
    // Due times count from the first sample, not from this one, so lateness does not add up: at 60
    // Hz a first sample at 1000000 gives 1016667, then 1033333. After a long pump the missed
    // samples follow, one per pump, until the grid is caught up.
    _nextDueUs = roundToInt64(double(_firstSampleUs) + double(_samplesTaken) * _periodUs);
    return true;
}

} // namespace zentrel
