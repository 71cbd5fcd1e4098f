// The pair settings of the types that keep several of them: placement, size and range of a
// question trial or survey item, a survey item's control size, and the navigation buttons of
// surveys and survey pages. Each pair stays empty
// until its attribute is given; Element::readPairAttribute fills them.
#pragma once

#include "values/ScriptExpression.h"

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
    // The size of a survey item's own control: /listsize, /slidersize or /textboxsize.
    ScriptExpression _partWidth;
    ScriptExpression _partHeight;
};

} // namespace zentrel
