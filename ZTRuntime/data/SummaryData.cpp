#include "data/SummaryData.h"

#include "model/AttributeSyntax.h"
#include "model/ZTKeywords.h"

namespace zentrel {

namespace {

// Where an unquoted "/filter =" starts in the text, or -1. The schema does not list filter for
// this type, so the command scan leaves it inside the value of the command before it.
int filterCommandStart(const QString &text)
{
    for (int slash = findUnquoted(text, 0, QLatin1Char('/')); slash >= 0;
         slash = findUnquoted(text, slash + 1, QLatin1Char('/'))) {
        QString word;
        const int end = readAttributeWord(text, slash + 1, word);
        const int equals = skipBlanks(text, end);
        if (word == QLatin1String("filter") && equals < text.size() && text.at(equals) == QLatin1Char('='))
            return slash;
    }
    return -1;
}

} // namespace

SummaryData::SummaryData(const QString &name) : DataBase(IT_SUMMARYDATA, name) {}

bool SummaryData::setAttribute(const AttributeCommand &command)
{
    if (command.id == MEM_FILTER || command.name == QLatin1String("filter")) {
        reportScriptError(13, QStringLiteral("filter"));
        return false;
    }
    AttributeCommand own = command;
    const int filter = filterCommandStart(command.value);
    if (filter >= 0) {
        reportScriptError(13, QStringLiteral("filter"));
        own.value = command.value.left(filter);
    }
    if (!isBaseAttribute(own.id))
        return DataBase::setAttribute(own);
    if (DataBase::setAttribute(own))
        return true;
    reportError(33);
    return false;
}

} // namespace zentrel
