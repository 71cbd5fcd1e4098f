// Opening a web address or a local page in a desktop browser outside the program.
#pragma once

#include <QString>

namespace zentrel {

// An empty browserExe hands the address to the desktop's default handler; otherwise the named
// browser must be running and is started again with the address.
bool openUrlInBrowser(const QString &browserExe, const QString &url);
// There is no Internet Explorer on this platform: always false.
bool navigateInternetExplorer(const QString &url, const QString &targetFrame);

} // namespace zentrel
