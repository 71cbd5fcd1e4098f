// First form: the rating scale, its widgets and its response are still missing.
// A trial that asks for a rating on a scale.
#pragma once

#include "Trial.h"

namespace zentrel {

class Likert : public Trial
{
public:
    explicit Likert(const QString &name) : Trial(IT_LIKERT, name) {}
};

} // namespace zentrel
