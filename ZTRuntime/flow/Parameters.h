// The parameters element: values a batch or a calling script can hand to a script; otherwise
// a values element of its own type.
#pragma once

#include "flow/Values.h"

namespace zentrel {

class Parameters : public Values
{
public:
    Parameters() : Values(IT_PARAMETERS) {}
};

} // namespace zentrel
