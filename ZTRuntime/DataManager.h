// First form: only the audit switch, the audit lines and the run's data operations; the data file, columns, recording and
// the data element's attributes are still missing.
// The script's data element: what is recorded and where.
#pragma once

#include "DataBase.h"

#include <QStringList>

namespace zentrel {

class DataManager : public DataBase
{
public:
    DataManager();

    // First form: no rows are written yet, so the data file never has data.
    virtual bool hasData() const { return false; }

    // On when the data element's audit attribute is on: elements then append audit lines as they
    // run, and the data element writes them to its audit file.
    bool recordsAudit() const { return _recordsAudit; }
    void setRecordsAudit(bool on) { _recordsAudit = on; }
    const QStringList &auditLines() const { return _auditLines; }
    void appendAuditLine(const QString &line) { _auditLines << line; }

private:
    bool _recordsAudit = false;
    QStringList _auditLines;
};

} // namespace zentrel
