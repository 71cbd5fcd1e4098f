// First form: see DataManager.h.
#include "DataManager.h"

#include "ZTKeywords.h"

namespace zentrel {

DataManager::DataManager() : Element(IT_DATA, QString()) {}

} // namespace zentrel
