// The makers of the objects every Script has, registered from here since their classes live in
// the folders above script/.
#include "flow/FlowElementTypes.h"

#include "stimuli/ClearScreen.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "script/ElementTypes.h"
#include "graphics/GraphicsBase.h"
#include "questions/Instruct.h"
#include "flow/Monkey.h"
#include "model/ZTKeywords.h"
#include "media/SystemBeep.h"

namespace zentrel {

namespace {

PropertyBag *scriptDisplay() { return GraphicsBase::instance(); }

DataManager *newScriptData()
{
    // Through the rows, so that a test's row for the data type supplies its class.
    Element *element = createRegisteredElement(IT_DATA, QString());
    auto *manager = dynamic_cast<DataManager *>(element);
    if (!manager)
        delete element;
    return manager;
}

Defaults *newScriptDefaults(const Defaults *parent) { return parent ? new Defaults(*parent) : new Defaults; }

const ColorExpression &defaultsScreenColor(Defaults &defaults) { return defaults.screenColorExpression(); }

Element *newSystemBeep() { return new SystemBeep; }

void newClearScreens(QList<ClearScreen *> &screens)
{
    auto *first = new ClearScreen(1);
    auto *copy = new ClearScreen(*first);
    screens << first << copy;
}

Element *newInstruct() { return new Instruct; }

Element *newMonkey() { return new Monkey; }

} // namespace

void registerBuiltInObjects()
{
    registerBuiltInObjectMakers({&scriptDisplay, &newScriptData, &newScriptDefaults, &defaultsScreenColor,
                                 &newSystemBeep, &newClearScreens, &newInstruct, &newMonkey});
}

} // namespace zentrel
