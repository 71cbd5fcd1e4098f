/*
 * Supplies the table by which the flow element types are registered. Each row gives either a
 * factory for new elements or a function that answers the Script's single instance, never both.
 * The single instances of expressions, parameters and values are created when first asked for and
 * then handed to the Script.
 */
#include "flow/FlowElementTypes.h"

#include "flow/Block.h"
#include "flow/Counter.h"
#include "flow/Defaults.h"
#include "flow/Expressions.h"
#include "flow/Expt.h"
#include "flow/HtmlPage.h"
#include "flow/Item.h"
#include "flow/List.h"
#include "flow/Page.h"
#include "flow/Parameters.h"
#include "flow/Response.h"
#include "flow/Trial.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"
#include "script/ElementTypes.h"
#include "script/Script.h"

namespace zentrel {

namespace {

// The declarative elements a script may name once or often: all stand for the Script's own one.
Element *builtInDefaults(Script &script, const QString &) { return script.defaultsElement(); }

// A repeated declaration gets the element made by the first one. The name is ignored, since there
// is only one.
Element *builtInExpressions(Script &script, const QString &)
{
    if (!script.expressionsElement())
        script.setExpressionsElement(new Expressions);
    return script.expressionsElement();
}

Element *builtInParameters(Script &script, const QString &)
{
    if (!script.parametersElement())
        script.setParametersElement(new Parameters);
    return script.parametersElement();
}

Element *builtInValues(Script &script, const QString &)
{
    if (!script.valuesElement())
        script.setValuesElement(new Values(IT_VALUES));
    return script.valuesElement();
}


// The last column names the group in which a duplicate name counts. Counters share theirs with
// lists, and pages share theirs with HTML pages. Types with a single instance use Never; expt is
// the only type with a factory that does so too.
const ElementTypeRow kFlowTypes[] = {
    {IT_BLOCK, &makeElement<Block>, nullptr, DuplicateIn::Blocks},
    {IT_COUNTER, &makeElement<Counter>, nullptr, DuplicateIn::Selectors},
    {IT_DEFAULTS, nullptr, &builtInDefaults, DuplicateIn::Never},
    {IT_EXPRESSIONS, nullptr, &builtInExpressions, DuplicateIn::Never},
    {IT_EXPT, &makeElement<Expt>, nullptr, DuplicateIn::Never},
    {IT_HTMLPAGE, &makeElement<HtmlPage>, nullptr, DuplicateIn::Pages},
    {IT_ITEM, &makeElement<Item>, nullptr, DuplicateIn::Items},
    {IT_LIST, &makeElement<List>, nullptr, DuplicateIn::Selectors},
    {IT_PAGE, &makeElement<Page>, nullptr, DuplicateIn::Pages},
    {IT_PARAMETERS, nullptr, &builtInParameters, DuplicateIn::Never},
    {IT_RESPONSE, &makeElement<Response>, nullptr, DuplicateIn::Responses},
    {IT_TRIAL, &makeElement<Trial>, nullptr, DuplicateIn::Trials},
    {IT_VALUES, nullptr, &builtInValues, DuplicateIn::Never},
};

} // namespace

void registerFlowElementTypes() { registerElementTypes(kFlowTypes); }

} // namespace zentrel
