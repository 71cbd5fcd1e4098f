// What a survey and its pages both set: the navigation labels and buttons, the show flags, the
// fonts, the margins and the item spacing. The page's own come first; the survey's stand in for
// those a page leaves unset.
#pragma once

#include "model/PairSettings.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QString>

namespace zentrel {

class Element;
struct AttributeCommand;

namespace survey {

struct PageSettings {
    // The attribute commands both take alike; handled is false for any other attribute.
    bool setAttribute(Element &owner, const AttributeCommand &command, bool &handled);
    // The property writes both take alike; false for any other property.
    bool setProperty(int propertyId, const ScriptValue &value);

    QString backLabel;
    QString nextLabel;
    QString finishLabel;
    // 1 true, 0 false, -1 unset.
    int showBackButton = -1;
    int showNextButton = -1;
    int showPageNumbers = -1;
    int showQuestionNumbers = -1;
    FontExpression font;  // /fontstyle
    FontExpression itemFont;
    FontExpression responseFont;
    FontExpression subcaptionFont;
    FontExpression navigationButtonFont;
    ScriptExpression leftMargin;
    ScriptExpression rightMargin;
    ScriptExpression topMargin;
    ScriptExpression itemSpacing;
    ColorExpression textColor;  // unset until /txcolor is given
    PairSettings pairs;         // the navigation buttons' positions and size
};

// The property reads a survey and a page answer alike, each from the values it uses (a page's
// own, else its survey's); false for any other property.
template <class Owner>
bool readUsedSetting(Owner &owner, int propertyId, ScriptValue &value)
{
    switch (propertyId) {
    case PROP_ITEMFONTHEIGHT: value = owner.itemFont().evaluate().height(); return true;
    case PROP_RESPONSEFONTHEIGHT: value = owner.responseFont().evaluate().height(); return true;
    case PROP_SUBCAPTIONFONTHEIGHT: value = owner.subcaptionFont().evaluate().height(); return true;
    case PROP_ITEMSPACING: value = qint64(owner.itemSpacing()); return true;
    case PROP_LEFTMARGIN: value = qint64(owner.leftMargin()); return true;
    case PROP_RIGHTMARGIN: value = qint64(owner.rightMargin()); return true;
    case PROP_TOPMARGIN: value = qint64(owner.topMargin()); return true;
    default: return false;
    }
}

} // namespace survey
} // namespace zentrel
