// The script's single eye-tracker element: loads the plug-in that /plugin names, drives it through
// the run (window, calibration, recording around trials, markers, messages, responses and areas
// of interest), keeps the current gaze values and writes the gaze file.
#pragma once

#include "data/DataBase.h"
#include "app/PrecisionTimer.h"
#include "values/ScriptExpression.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"

#include <QHash>
#include <QMap>
#include <QPoint>
#include <QStringList>

#include <memory>

namespace zentrel {

class EyeTrackerHost;
class EyeTrackerPlugin;
class VisualStimulus;

class EyeTrackerEngine : public DataBase
{
public:
    explicit EyeTrackerEngine(const QString &name);
    ~EyeTrackerEngine() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool getPropertyByName(const QString &name, ScriptValue &value) override;
    bool setPropertyByName(const QString &name, const ScriptValue &value) override;
    bool hasCustomProperty(const QString &name) const override;
    void collectPropertyValues(PropertyValueList &values) override;
    // Nothing comes from the defaults element.
    void applyDefaults() override {}
    bool setAttribute(const AttributeCommand &command) override;

    void addColumn(const QString &entry) override;
    void clearColumns() override;
    QString fileNameTag() const override { return QStringLiteral("gaze"); }
    QString fileCategory() const override { return QStringLiteral("eyetracker"); }
    // The gaze file has received a row.
    virtual bool hasData() const;

    bool setPlugin();
    bool loadPlugin();
    // Run preparation: the run window of monitor 0, the screen, the plug-in's settings and the
    // run's texts; then calibrate (skipped in automated runs).
    virtual bool setWindow();
    virtual bool calibrate();
    void notifyRunStart();
    bool startRecording();
    void stopRecording();
    virtual bool sendMarker(qint64 value);
    virtual bool sendMessage(const QString &text);
    bool sendText(const QString &response, bool correct);
    bool addAreaOfInterest(const QString &stimulusName, const QString &itemText, int x, int y, int width, int height);
    bool postEvent(const GazeSample &sample);
    bool gazeInStimuli(const QList<VisualStimulus *> &stimuli, const GazeSample &sample);
    bool evaluateAreasOfInterest(const QList<VisualStimulus *> &stimuli, const QPoint &point, qint64 ageUs);
    void recordSample(const GazeSample &sample);
    void resetStatistics();

    EyeTrackerPlugin *plugin() const;
    const QString &pluginName() const { return _pluginName; }
    // /framerate; 0 when not given.
    float storedFrameRate() const { return _frameRate; }
    bool isTrackerRecording() const { return _recording; }
    qint32 lastMarker() const { return _lastMarker; }
    const GazeSample &storedSample() const { return _stored; }
    const QStringList &customAttributeNames() const { return _customAttributeNames; }
    const QStringList &customPropertyNames() const { return _customPropertyNames; }

private:
    struct PupilStatistics {
        qint32 count = 0;
        float widthSum = 0;
        float heightSum = 0;
        float maxWidth = 0;
        float maxHeight = 0;
        float minWidth = 0;
        float minHeight = 0;
        void add(float width, float height);
        double meanWidth() const { return count > 0 ? double(widthSum) / count : 0.0; }
        double meanHeight() const { return count > 0 ? double(heightSum) / count : 0.0; }
    };
    bool readGazeProperty(int propertyId, ScriptValue &value) const;
    bool isRepeat(const GazeSample &sample) const;
    void reportInitializationFailure();

    std::unique_ptr<EyeTrackerHost> _host;
    QStringList _customAttributeNames;
    QStringList _customPropertyNames;
    QHash<QString, QString> _customAttributeValues;
    QString _pluginName;
    float _frameRate = 0;
    qint32 _lastMarker = 0;
    GazeSample _stored;
    GazeSample _current;  // the current values, in the record's own layout
    PupilStatistics _left;
    PupilStatistics _right;
    QMap<const VisualStimulus *, qint32> _hitCounts;
    QMap<const VisualStimulus *, qint64> _firstHits;
    qint32 _aoiHitCountThreshold = 0;
    qint32 _aoiDurationThreshold = 0;
    PrecisionTimer _stopwatch;
    bool _thresholdsGiven = false;
    bool _recording = false;
    int _monitor = 0;
    QString _calibrationStimulus;
    ColorExpression _screenColor;
    ColorExpression _targetColor;
    ColorExpression _pointColor;
    bool _screenColorUnset = true;
    bool _targetColorUnset = true;
    bool _pointColorUnset = true;
};

} // namespace zentrel
