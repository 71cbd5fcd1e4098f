#include "data/DataElementTypes.h"

#include "data/DataManager.h"
#include "data/DataStream.h"
#include "data/EyeTrackerEngine.h"
#include "data/SummaryData.h"
#include "model/ZTKeywords.h"
#include "script/ElementTypes.h"
#include "script/Script.h"

namespace zentrel {

namespace {

// Made once for each Script, as its built-in data element.
Element *makeDataManager(int, const QString &) { return new DataManager; }

Element *builtInData(Script &script, const QString &) { return script.dataElement(); }

Element *builtInEyeTracker(Script &script, const QString &name)
{
    Element *element = createRegisteredElement(IT_EYETRACKER, name);
    // A test's recording class stands in for the element but is no eye tracker.
    script.setEyeTracker(dynamic_cast<EyeTrackerEngine *>(element));
    return element;
}

const ElementTypeRow kDataTypes[] = {
    {IT_DATA, &makeDataManager, &builtInData, DuplicateIn::Never},
    {IT_DATASTREAM, &makeElement<DataStream>, nullptr, DuplicateIn::DataStreams},
    {IT_EYETRACKER, &makeElement<EyeTrackerEngine>, &builtInEyeTracker, DuplicateIn::Never},
    {IT_SUMMARYDATA, &makeElement<SummaryData>, nullptr, DuplicateIn::SummaryData},
};

} // namespace

void registerDataElementTypes() { registerElementTypes(kDataTypes); }

} // namespace zentrel
