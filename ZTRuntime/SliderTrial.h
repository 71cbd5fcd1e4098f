// First form: the slider and its response are still missing; its labels, button label and
// simulated answers, placement, size and range are read.
// A trial that asks for a position on a slider.
#pragma once

#include "PairSettings.h"
#include "Trial.h"

#include <QStringList>

namespace zentrel {

class List;

class SliderTrial : public Trial
{
public:
    explicit SliderTrial(const QString &name) : Trial(IT_SLIDERTRIAL, name) {}

    bool setAttribute(const AttributeCommand &command) override;

    const QStringList &labels() const { return _labels; }
    List *monkeyResponses() const { return _monkeyResponses; }

    // /position, /size, /range and the navigation button pairs, as the type has them.
    const PairSettings &pairs() const { return _pairs; }

private:
    PairSettings _pairs;
    QStringList _labels;
    List *_monkeyResponses = nullptr;  // owned by the script
};

} // namespace zentrel
