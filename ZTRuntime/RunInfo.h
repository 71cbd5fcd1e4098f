// The identity of a run (account, experiment, participant ids, run mode and addresses), stored with
// every pending result. One shared instance is the current run information.
#pragma once

#include <QSharedPointer>
#include <QString>

namespace zentrel {

struct RunInfo
{
    int accountId = 0;
    QString experimentId;
    QString experimentName;
    QString scriptUrl;
    QString version;
    QString groupId;
    QString subjectId;
    QString sessionId;
    QString monkeyMode;
    QString encryptionKey;
    QString finishPage;
    QString homeServer;
    QString windowMode;
    QString dataUrl;
    bool offline = false;

    static QSharedPointer<RunInfo> current();
    static void setCurrent(const QSharedPointer<RunInfo> &info);
};

} // namespace zentrel
// First form: the JSON record of the pending results is still missing.
