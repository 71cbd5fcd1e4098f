// The arguments of one run as the launch link or the player gives them: who runs which script,
// in which mode, and where its data and its finish page go. They travel whole from the player to
// the run entry, the Script and a batch's child Scripts; a new setting of the launch link is a
// field and a row of kLaunchSettings here.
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

// The run settings a launch link carries besides its identity and ids: the link's query key
// (read as given or percent-decoded), and the key the player's test library stores it under.
struct LaunchSetting
{
    const char *queryKey;
    const char *storedKey;
    bool raw;
    QString RunArguments::*field;
};

inline const LaunchSetting kLaunchSettings[] = {
    {"MonkeyMode", "monkeyMode", true, &RunArguments::monkeyMode},
    {"FinishPage", "finishPage", false, &RunArguments::finishPage},
    {"HomeServer", "homeServer", false, &RunArguments::homeServer},
    {"WindowMode", "windowMode", true, &RunArguments::windowMode},
    {"DataUrl", "dataUrl", false, &RunArguments::dataUrl},
};

} // namespace zentrel
