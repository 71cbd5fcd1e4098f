// First form: the summary columns, file and row are still missing.
// The summarydata element: one row of summary values written at the end of the run.
#pragma once

#include "DataBase.h"
#include "ZTKeywords.h"

namespace zentrel {

class SummaryData : public DataBase
{
public:
    explicit SummaryData(const QString &name) : DataBase(IT_SUMMARYDATA, name) {}
};

} // namespace zentrel
