// First form: see DataManager.h.
#include "DataManager.h"

#include "ZTKeywords.h"

namespace zentrel {

DataManager::DataManager() : DataBase(IT_DATA, QString()) {}

} // namespace zentrel
