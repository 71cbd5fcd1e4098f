// The runtime's application object: the process-wide script-active and network-lost flags,
// the splash window and the application's active and inactive states.
#pragma once

#include <QApplication>

#include <atomic>

namespace zentrel {

class ZTRuntimeApplication : public QApplication
{
    Q_OBJECT
public:
    ZTRuntimeApplication(int &argc, char **argv);
    ~ZTRuntimeApplication() override;

    static ZTRuntimeApplication *instance();

    // Set when the network became unreachable while a script was active; the run entry clears
    // it at the start of a run and reads it after the load.
    static std::atomic<bool> networkLostDuringScript;
};

} // namespace zentrel
// First form: script-active state, splash window, orientation and reachability are still missing.
