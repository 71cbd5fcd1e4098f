// First form: the stream's columns, file and sampling are still missing.
// The datastream element: a data file of samples taken while trials run.
#pragma once

#include "DataBase.h"
#include "ZTKeywords.h"

namespace zentrel {

class DataStream : public DataBase
{
public:
    explicit DataStream(const QString &name) : DataBase(IT_DATASTREAM, name) {}
};

} // namespace zentrel
