/*
 * Reads the settings that a survey and its pages have in common, from attribute commands through
 * setAttribute and from property writes through setProperty, into one set of public fields. Each
 * method is a switch on an id that parses or stores the value in the matching field. Both methods
 * tell their caller when an id is not one of theirs, the first through handled and the second by
 * returning false.
 */
#include "questions/survey/PageSettings.h"

#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "model/ZTKeywords.h"

namespace zentrel {
namespace survey {

bool PageSettings::setAttribute(Element &owner, const AttributeCommand &command, bool &handled)
{
    // Set before the switch because the cases below return directly; only the default case hands
    // the flag to readPairAttribute, which may change it.
    handled = true;
    const QString &value = command.value;
    switch (command.id) {
    case MEM_BACKLABEL: return owner.parseQuotedString(value, backLabel);
    case MEM_NEXTLABEL: return owner.parseQuotedString(value, nextLabel);
    case MEM_FINISH:
    case MEM_FINISHLABEL: return owner.parseQuotedString(value, finishLabel);
    case MEM_FONTSTYLE: return Element::parseFontStyleAttribute(font, &owner, value);
    case MEM_ITEMFONTSTYLE: return Element::parseFontStyleAttribute(itemFont, &owner, value);
    case MEM_RESPONSEFONTSTYLE: return Element::parseFontStyleAttribute(responseFont, &owner, value);
    case MEM_SUBCAPTIONFONTSTYLE: return Element::parseFontStyleAttribute(subcaptionFont, &owner, value);
    case MEM_NAVIGATIONBUTTONFONTSTYLE: return Element::parseFontStyleAttribute(navigationButtonFont, &owner, value);
    case MEM_ITEMSPACING: return itemSpacing.parse(&owner, trimBlanks(value));
    case MEM_TXCOLOR: return textColor.parse(&owner, trimBlanks(value));
    case MEM_SHOWBACKBUTTON:
    case MEM_SHOWNEXTBUTTON:
    case MEM_SHOWPAGENUMBERS:
    case MEM_SHOWQUESTIONNUMBERS: {
        if (!owner.readTableAttribute(command))
            return false;
        // Reached only after the table has accepted the command, so a rejected value leaves the
        // flag as it was, for instance still at -1 for unset.
        int &flag = command.id == MEM_SHOWBACKBUTTON ? showBackButton
            : command.id == MEM_SHOWNEXTBUTTON       ? showNextButton
            : command.id == MEM_SHOWPAGENUMBERS      ? showPageNumbers
                                                     : showQuestionNumbers;
        flag = owner.numberSetting(command.id);
        return true;
    }
    default: return owner.readPairAttribute(command, pairs, handled);
    }
}

bool PageSettings::setProperty(int propertyId, const ScriptValue &value)
{
    switch (propertyId) {
    case PROP_BACKLABEL: backLabel = value.toString(); return true;
    case PROP_NEXTLABEL: nextLabel = value.toString(); return true;
    case PROP_FINISHLABEL: finishLabel = value.toString(); return true;
    // The font heights pass on the result of setHeight, while the other settings report success
    // whatever the value.
    case PROP_FONTHEIGHT: return font.setHeight(value);
    case PROP_ITEMFONTHEIGHT: return itemFont.setHeight(value);
    case PROP_RESPONSEFONTHEIGHT: return responseFont.setHeight(value);
    case PROP_SUBCAPTIONFONTHEIGHT: return subcaptionFont.setHeight(value);
    case PROP_ITEMSPACING: itemSpacing.setValue(value); return true;
    case PROP_LEFTMARGIN: leftMargin.setValue(value); return true;
    case PROP_RIGHTMARGIN: rightMargin.setValue(value); return true;
    case PROP_TOPMARGIN: topMargin.setValue(value); return true;
    case PROP_NAVIGATIONBUTTONHEIGHT: pairs._buttonHeight.setValue(value); return true;
    case PROP_NAVIGATIONBUTTONWIDTH: pairs._buttonWidth.setValue(value); return true;
    // The integer is stored as given, so writing -1 makes the flag unset again and 0 turns it off.
    case PROP_SHOWBACKBUTTON: showBackButton = int(value.toInteger()); return true;
    case PROP_SHOWNEXTBUTTON: showNextButton = int(value.toInteger()); return true;
    case PROP_SHOWPAGENUMBERS: showPageNumbers = int(value.toInteger()); return true;
    case PROP_SHOWQUESTIONNUMBERS: showQuestionNumbers = int(value.toInteger()); return true;
    default: return false;
    }
}

} // namespace survey
} // namespace zentrel
