// The data stream element (`datastream`): while a trial runs it samples rows of the current
// trial at a fixed rate into a stream file, on a grid of whole periods from its first sample.
#pragma once

#include "data/DataManager.h"
#include "app/ZTRunLoop.h"

namespace zentrel {

class DataStream : public DataManager, public IUpdatable
{
public:
    explicit DataStream(const QString &name);
    ~DataStream() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setAttribute(const AttributeCommand &command) override;
    // A stream has no default columns.
    void clearColumns() override { DataBase::clearColumns(); }
    QString fileNameTag() const override { return QStringLiteral("stream"); }
    QString fileCategory() const override { return QStringLiteral("stream"); }

    // Each start begins a new sample grid; starting a started stream changes nothing.
    void start();
    void stop();
    // Once per pump of the run loop; true when a sample was taken.
    bool update() override;

    bool isStarted() const { return _startUs != 0; }
    int frequency() const { return _frequency; }
    double elapsedMs() const { return _elapsedMs; }
    quint64 samplesTaken() const { return _samplesTaken; }
    qint64 nextDueUs() const { return _nextDueUs; }

private:
    quint64 _startUs = 0;
    quint64 _firstSampleUs = 0;
    double _elapsedMs = 0;
    quint64 _samplesTaken = 0;
    double _periodUs = 1000000.0 / 60;
    qint64 _nextDueUs = 0;
    int _frequency = 60;
};

} // namespace zentrel
