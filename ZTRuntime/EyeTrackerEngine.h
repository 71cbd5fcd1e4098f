// First form: the plug-in host, gaze samples and the gaze data file are still missing; there is
// no data and the run window is taken as it is.
// The script's single eye-tracker element.
#pragma once

#include "DataBase.h"
#include "ZTKeywords.h"

class QWidget;

namespace zentrel {

class EyeTrackerEngine : public DataBase
{
public:
    explicit EyeTrackerEngine(const QString &name) : DataBase(IT_EYETRACKER, name) {}

    virtual bool setWindow(QWidget *runWindow) { Q_UNUSED(runWindow) return true; }
    bool prepare() override { return true; }
    virtual bool hasData() const { return false; }
    // First form: a text for the plug-in (a screen capture's path); without a plug-in host
    // nothing takes it.
    virtual bool sendMessage(const QString &text)
    {
        Q_UNUSED(text)
        return false;
    }
    // A port stimulus's marker for the tracker's recording.
    // First form: no tracker takes markers until the eye-tracker element drives its plug-in.
    virtual bool sendMarker(qint64 value) { Q_UNUSED(value) return false; }

    // First form: of its own settings the frame rate, the texts and the area-of-interest
    // thresholds are read; the others are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        if (isBaseAttribute(command.id))
            return DataBase::setAttribute(command);
        if (command.id == MEM_FRAMERATE)
            return parseRealAttribute(command.value, _frameRate);
        // The texts and the bounded numbers of the tables are kept by id.
        return readTableAttribute(command);
    }

    // /framerate; -1 when not set.
    double frameRate() const { return _frameRate; }

private:
    double _frameRate = -1;
};

} // namespace zentrel
