/*
 * Reads the "other" option of a buttons question, which joins an extra option text with a text
 * box, and passes the remaining attributes to OptionItem. A quoted value makes a new text box with
 * that caption; an unquoted one is looked up as the name of an existing textbox item.
 */
#include "survey/ButtonsItem.h"

#include "AttributeReading.h"
#include "AttributeSyntax.h"
#include "Script.h"
#include "TextboxItem.h"
#include "ZTKeywords.h"

namespace zentrel {
namespace survey {

bool ButtonsItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_OTHER:
        return parseOtherOption(command.value, _otherTextbox, _otherOption, _options);
    default:
        return OptionItem::setAttribute(command);
    }
}

bool ButtonsItem::parseOtherOption(const QString &value, TextboxItem *&textbox, int &optionIndex,
                                   QStringList &options)
{
    int end = -1;
    const int opening = value.indexOf(QLatin1Char('"'));
    if (opening >= 0) {
        const int closing = value.indexOf(QLatin1Char('"'), opening + 1);
        if (closing < 0) {
            // Nothing has been stored yet, so an unclosed quote leaves the options unchanged.
            reportScriptError(22, value.mid(opening + 1));
            return false;
        }
        const QString text = value.mid(opening + 1, closing - opening - 1);
        textbox = new TextboxItem(this, qualifiedItemName(this, QStringLiteral("textbox")), true);
        textbox->setCaption(text);
        options.append(text);
        // For "Else" in quotes the marks stand at 0 and 5, the text has 5 - 0 - 1 = 4 characters,
        // and the rest starts at 6.
        end = closing + 1;
    } else {
        QString name;
        end = nextToken(value, 0, name);
        Script *script = owningScript() ? owningScript() : Script::current();
        Element *item = script ? script->findSurveyItem(name) : nullptr;
        if (!item) {
            reportScriptError2(15, QStringLiteral("element"), name);
            return false;
        }
        // An element of another type is reported separately from a name that is not found.
        auto *named = dynamic_cast<TextboxItem *>(item);
        if (!named) {
            reportScriptError2(15, QStringLiteral("textbox"), name);
            return false;
        }
        textbox = named;
        options.append(QStringLiteral("other"));
    }
    // The text was just appended, so its index is the last one: after three earlier options it is
    // 3.
    optionIndex = options.size() - 1;
    return checkValueRest(this, value, end, -1);
}

} // namespace survey

} // namespace zentrel
