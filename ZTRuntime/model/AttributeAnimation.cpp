// The reader of the drop settings of visual stimuli.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "values/ScriptExpression.h"
#include "model/ZTEngineTables.h"

namespace zentrel {

namespace {

const KeywordTable kPositions{positionNames, kPositionCount};

// Indexes into kPositions are compared with these codes, so their order must stay that of
// positionNames.
enum PositionCode { Anywhere = 0, Bottom = 1, Center = 2, Left = 3, Right = 4, Top = 5 };

// One drop-position item: a keyword into the code, else an expression (code -1).
bool parseDropItem(Element *owner, const QString &item, int forbiddenA, int forbiddenB, int &code,
                   ScriptExpression &expression)
{
    const int index = keywordIndex(item, kPositions);
    // A word that is no keyword has index -1, which matches neither forbidden code, so it goes on
    // to the expression below.
    if (index == forbiddenA || index == forbiddenB) {
        owner->reportScriptError(ErrNotValidSetting, item);
        return false;
    }
    if (index >= 0) {
        code = index;
        return true;
    }
    code = -1;
    return expression.parse(owner, item);
}

} // namespace

bool Element::parseDropPosition(const QString &value, int &xCode, int &yCode, ScriptExpression &x,
                                ScriptExpression &y)
{
    QStringList items;
    if (!splitParenthesizedList(this, value, items))
        return false;
    if (items.size() != 2) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    // Bottom and Top name no horizontal place, so the x item refuses them, while Anywhere and
    // Center pass on both axes. "(left, top)" gives xCode 3 and yCode 5; "(top, left)" fails at
    // its first item.
    if (!parseDropItem(this, items.at(0), Bottom, Top, xCode, x))
        return false;
    return parseDropItem(this, items.at(1), Left, Right, yCode, y);
}

} // namespace zentrel
