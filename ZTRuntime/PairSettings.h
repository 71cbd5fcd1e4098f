// The pair settings of the types that keep several of them: placement, size and range of a
// question trial, and the navigation buttons of surveys and survey pages. Each pair stays empty
// until its attribute is given; Element::readPairAttribute fills them.
#pragma once

#include "ScriptExpression.h"

namespace zentrel {

struct PairSettings {
    ScriptExpression _x;
    ScriptExpression _y;
    ScriptExpression _width;
    ScriptExpression _height;
    ScriptExpression _minimum;
    ScriptExpression _maximum;
    ScriptExpression _backButtonX;
    ScriptExpression _backButtonY;
    ScriptExpression _nextButtonX;
    ScriptExpression _nextButtonY;
    ScriptExpression _buttonWidth;
    ScriptExpression _buttonHeight;
};

} // namespace zentrel
