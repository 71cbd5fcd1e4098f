// First form: the text entry, its checks and its response are still missing.
// A trial that asks for a typed answer.
#pragma once

#include "Trial.h"

namespace zentrel {

class OpenEnded : public Trial
{
public:
    explicit OpenEnded(const QString &name) : Trial(IT_OPENENDED, name) {}
};

} // namespace zentrel
