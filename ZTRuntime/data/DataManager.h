// The script's data element (`data`, one per script): the raw data file with a row per recorded
// trial, the default and per-stimulus columns, the data column keywords computed from the trial
// when its row is written, rows outside trials, and the audit file.
#pragma once

#include "data/DataBase.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace zentrel {

class Script;
class Stimulus;
class Trial;

class DataManager : public DataBase
{
public:
    DataManager();
    // For the data stream element.
    DataManager(int type, const QString &name);
    ~DataManager() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool prepare() override;
    bool closeFile() override;
    void addColumn(const QString &entry) override;
    void clearColumns() override;
    QString fileNameTag() const override { return QStringLiteral("raw"); }
    QString fileCategory() const override { return QStringLiteral("data"); }
    // Header labels of the stimulus and trialdata columns are numbered per occurrence.
    void appendCell(QStringList &row, const QString &entry, const QString &value) override;
    void writeHeader() override;

    // The row of a finished trial; also written for any trial while an abort is pending.
    virtual void recordTrialData(Trial *trial);
    // A row that belongs to no trial; its response columns name the pending abort request.
    virtual void recordData();
    virtual bool hasData() const;
    QString dataFileBaseName() const;
    const QList<int> &columnKinds() const { return _columnKinds; }

    // On when the audit attribute is on: elements then append audit lines as they run, and the
    // lines are written to the audit file before each row.
    bool recordsAudit() const { return _audit; }
    void setRecordsAudit(bool on) { _audit = on; }
    const QStringList &auditLines() const { return _auditLines; }
    void appendAuditLine(const QString &line) { _auditLines << line; }
    DataFile *auditFile() const { return _auditFile.get(); }

protected:
    QList<int> _columnKinds;

private:
    void resetRowCounters();
    void writeDataRow(Trial *trial, const QList<Stimulus *> &stimuli);
    void appendKeywordCell(QStringList &row, int kind, const QString &entry, Trial *trial,
                           const QList<Stimulus *> &stimuli);
    void appendScriptCell(QStringList &row, int kind, const QString &entry, bool abortResponse);
    void writeAuditLines();

    bool _audit = false;
    std::unique_ptr<DataFile> _auditFile;
    QStringList _auditLines;
    int _stimulusCounter = 0;  // stimulus and stimulusitem count together
    int _stimulusNumberCounter = 0;
    int _stimulusOnsetCounter = 0;
    int _trialDataCounter = 0;
};

// The end of a run's data, the one list of what a run closes, completed or failed: the data
// element's file first; then, when the run has data (withRows), each summarydata element is
// prepared, writes its row and closes its file, and each data stream closes its file, in the
// order the script declares them; then the eye tracker's file when it has gaze data. nextStep
// is called before each file after the data element's. False when a data stream's file does not
// close; the files after it are left as they are.
bool closeRunDataFiles(Script &script, bool withRows = true, const std::function<void()> &nextStep = {});

} // namespace zentrel
