// The summary data element (`summarydata`): one row of expression columns per run, written
// when the run ends, into a summary file.
#pragma once

#include "data/DataBase.h"

namespace zentrel {

class SummaryData : public DataBase
{
public:
    explicit SummaryData(const QString &name);

    // /filter is refused; a value the base refuses is reported as an unparsable command.
    bool setAttribute(const AttributeCommand &command) override;
    void reportStrayCommand(const QString &value, int position) override;
    QString fileNameTag() const override { return QStringLiteral("summary"); }
    QString fileCategory() const override { return QStringLiteral("data"); }
};

} // namespace zentrel
