// What the kernel and udev know of the input devices: keyboards with their bus, service and
// firmware ids, direct-touch devices, and the ACPI power profile. Read afresh on every call.
#pragma once

#include <QList>
#include <QString>

namespace zentrel {
namespace InputInventory {

struct Device
{
    QString sysName;        // "input3"
    QString name;           // the kernel's device name
    quint16 bus = 0;        // BUS_* of linux/input.h
    QString serviceName;    // "i8042" on the PS/2 bus, else the driver
    QString compatibleIds;  // the serio firmware ids, such as "PNP0303"
    bool keyboard = false;
    bool directTouch = false;  // INPUT_PROP_DIRECT
};

constexpr quint16 kBusI8042 = 0x11;
constexpr quint16 kBusUsb = 0x03;
constexpr quint16 kBusBluetooth = 0x05;

QList<Device> devices();
// The ACPI preferred power-management profile (2 mobile, 8 slate); 0 when unknown.
int powerRole();

// Tests: sysfs and udev's run folder in fixture trees; empty texts restore /sys and /run/udev.
void setRoots(const QString &sysfsRoot, const QString &udevRoot);

} // namespace InputInventory
} // namespace zentrel
