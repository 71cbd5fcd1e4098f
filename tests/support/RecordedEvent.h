// An event as the statistics see it: an element with a current and a total record, whose
// property read answers the statistics properties from them.
#pragma once

#include "model/Element.h"
#include "values/Statistics.h"
#include "model/ZTKeywords.h"

#include <initializer_list>

class RecordedEvent : public zentrel::Element, public zentrel::StatisticsHolder
{
public:
    explicit RecordedEvent(const QString &name) : Element(zentrel::IT_TRIAL, name) {}

    bool getProperty(int propertyId, zentrel::ScriptValue &value, int index) override
    {
        return zentrel::Statistics::eventProperty(propertyId, current, total, value)
            || Element::getProperty(propertyId, value, index);
    }
    const zentrel::Statistics &currentStatistics() const override { return current; }
    const zentrel::Statistics &totalStatistics() const override { return total; }

    // Both records take every trial, as when the event ran in one block.
    void record(std::initializer_list<qint64> latencies, bool correct = true)
    {
        for (const qint64 l : latencies) {
            current.update(l, correct, true);
            total.update(l, correct, true);
        }
    }

    zentrel::Statistics current;
    zentrel::Statistics total;
};
