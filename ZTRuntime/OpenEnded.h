// First form: the text entry, its checks and its response are still missing; the mask, texts
// simulated answers, placement, size and range are read.
// A trial that asks for a typed answer.
#pragma once

#include "PairSettings.h"
#include "Trial.h"

#include <QRegExp>

namespace zentrel {

class List;

class OpenEnded : public Trial
{
public:
    explicit OpenEnded(const QString &name) : Trial(IT_OPENENDED, name) {}

    bool setAttribute(const AttributeCommand &command) override;

    const QList<QRegExp> &maskPatterns() const { return _mask; }
    int keyboardType() const { return _keyboardType; }
    List *monkeyResponses() const { return _monkeyResponses; }

    // /position, /size, /range and the navigation button pairs, as the type has them.
    const PairSettings &pairs() const { return _pairs; }

private:
    PairSettings _pairs;
    QList<QRegExp> _mask;
    int _keyboardType = 0;
    List *_monkeyResponses = nullptr;  // owned by the script
};

} // namespace zentrel
