// A trial whose judgement a test sets: the scan codes it takes as valid and as correct, and
// its time limits. It stands in for the trial's own response sets in collector tests.
#pragma once

#include "flow/Event.h"
#include "flow/Trial.h"
#include "values/ZTKey.h"

#include <QKeyEvent>
#include <QSet>

class JudgedTrial : public zentrel::Trial
{
public:
    // Each has a name of its own: a second element of one name is an error of the script.
    explicit JudgedTrial(int device) : Trial(QStringLiteral("judged%1").arg(++s_count))
    {
        zentrel::InputDeviceRef ref;
        ref._device = device;
        setInputDevice(ref);
    }

    qint64 responseTimeLimit(bool adjust) override { return adjust ? limit : absoluteLimit; }
    bool isValidResponse(QEvent *event) override { return valid.isEmpty() || valid.contains(scanCode(event)); }
    bool isCorrectResponse(QEvent *event) override { return correct.contains(scanCode(event)); }

    static int scanCode(const QEvent *event)
    {
        const auto *key = dynamic_cast<const QKeyEvent *>(event);
        return key ? zentrel::keyEventToScanCode(key) : 0;
    }

    QSet<int> valid;
    QSet<int> correct;
    qint64 limit = zentrel::kNoTime;
    qint64 absoluteLimit = zentrel::kNoTime;

private:
    static inline int s_count = 0;
};
