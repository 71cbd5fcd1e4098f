// The run that a pending result of the player's tests belongs to: a person's run of one
// experiment, its subject named after the result.
#pragma once

#include "data/RunInfo.h"

#include <QString>

inline zentrel::RunInfoPointer pendingTestRun(const QString &name)
{
    auto run = zentrel::RunInfoPointer::create();
    run->accountId = 1;
    run->experimentId = QStringLiteral("e");
    run->experimentName = QStringLiteral("E");
    run->scriptUrl = QStringLiteral("s.ztx");
    run->version = QStringLiteral("6.6.1");
    run->groupId = QStringLiteral("g");
    run->subjectId = QStringLiteral("subject-") + name;
    run->monkeyMode = QStringLiteral("human");
    return run;
}
