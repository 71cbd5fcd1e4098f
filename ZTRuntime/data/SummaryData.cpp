#include "data/SummaryData.h"

#include "model/AttributeSyntax.h"
#include "model/ZTKeywords.h"

namespace zentrel {

SummaryData::SummaryData(const QString &name) : DataBase(IT_SUMMARYDATA, name) {}

bool SummaryData::setAttribute(const AttributeCommand &command)
{
    if (command.id == MEM_FILTER || command.name == QLatin1String("filter")) {
        reportScriptError(ErrInvalidAttribute, QStringLiteral("filter"));
        return false;
    }
    if (!isBaseAttribute(command.id))
        return DataBase::setAttribute(command);
    if (DataBase::setAttribute(command))
        return true;
    reportError(ErrUnableToParseCommand);
    return false;
}

void SummaryData::reportStrayCommand(const QString &value, int position)
{
    // The schema does not list filter for this type, so the command scan leaves it inside the
    // value before it: refused like a filter command of its own.
    QString word;
    readAttributeWord(value, position + 1, word);
    if (word == QLatin1String("filter"))
        reportScriptError(ErrInvalidAttribute, word);
    else
        DataBase::reportStrayCommand(value, position);
}

} // namespace zentrel
