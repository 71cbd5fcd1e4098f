// First form: see Values.h.
// The parameters element: values a batch script hands to the scripts it runs.
#pragma once

#include "Values.h"

namespace zentrel {

class Parameters : public Values
{
public:
    Parameters() : Values(IT_PARAMETERS) {}
};

} // namespace zentrel
