// A data element that keeps each row as a line of text instead of writing a file: the trial's
// name, block number and trial number for a trial row, "script" for a row outside a trial. It
// applies the same recording rule as the file-writing element.
#pragma once

#include "data/DataManager.h"
#include "script/Script.h"
#include "flow/Trial.h"

#include <QStringList>

class RecordingData : public zentrel::DataManager
{
public:
    // Takes the place of the script's built-in data element.
    static RecordingData *install(zentrel::Script &script)
    {
        delete script.dataElement();
        auto *data = new RecordingData;
        script.setDataElement(data);
        return data;
    }

    void recordTrialData(zentrel::Trial *trial) override
    {
        if (!isRecordingTrial(trial))
            return;
        rows << QStringLiteral("%1 %2 %3").arg(trial->name()).arg(trial->blockNumber()).arg(trial->trialNumber());
    }
    void recordData() override { rows << QStringLiteral("script"); }
    bool hasData() const override { return !rows.isEmpty(); }

    QStringList rows;
};
