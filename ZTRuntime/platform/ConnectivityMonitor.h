// First form: no connectivity source of the system is followed yet (there is no network list
// manager here); the monitor is inert and tells the network object "reachable" once at start.
// The runtime application's link to the system's view of internet connectivity.
#pragma once

#include "ZTRuntimeApplication.h"

namespace zentrel {

class ZTRuntimeApplication::Platform
{
public:
    explicit Platform(ZTRuntimeApplication *application);
    ~Platform();

    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    // Without a connectivity source, connected.
    bool isConnectedToInternet() const;
};

} // namespace zentrel
