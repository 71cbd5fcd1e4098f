// What a survey and its pages both set: the navigation labels and buttons, the show flags, the
// fonts, the margins and the item spacing. The page's own come first; the survey's stand in for
// those a page leaves unset.
#pragma once

#include "PairSettings.h"
#include "ScriptExpression.h"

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

} // namespace survey
} // namespace zentrel
