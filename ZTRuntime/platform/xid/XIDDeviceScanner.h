// Finds the response pads among the serial devices of the setting ResponsePads/Ports; only
// those are probed, as the probe bytes could trigger other equipment.
#pragma once

#include "platform/xid/XIDDevice.h"

#include <QList>

#include <memory>

namespace zentrel {

class XIDDeviceScanner
{
public:
    static XIDDeviceScanner &GetDeviceScanner();

    // The callbacks are not used here; the result is the number of pads found.
    int DetectXIDDevices(void *reportFunction = nullptr, void *progressFunction = nullptr);
    int DeviceCount() const { return int(_devices.size()); }
    std::shared_ptr<XIDDevice> DeviceConnectionAtIndex(int index) const;
    // Drops every pad (their lines close once no one holds them).
    void clear() { _devices.clear(); }

private:
    XIDDeviceScanner() = default;
    QList<std::shared_ptr<XIDDevice>> _devices;
};

} // namespace zentrel
