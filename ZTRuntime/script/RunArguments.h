// The arguments of one run as the launch link or the player gives them: who runs which script,
// in which mode, and where its data and its finish page go. They travel whole from the player to
// the run entry, the Script and a batch's child Scripts; a new launch field is a field here.
#pragma once

#include <QString>

namespace zentrel {

struct RunArguments
{
    int accountId = 0;
    QString experimentId;
    QString experimentName;
    QString scriptUrl;
    QString groupId;
    QString subjectId;
    QString sessionId;
    QString monkeyMode;
    QString encryptionKey;  // kept for the run information and decryption only
    QString finishPage;
    QString homeServer;
    QString windowMode;
    QString dataUrl;
    bool offline = false;
};

} // namespace zentrel
