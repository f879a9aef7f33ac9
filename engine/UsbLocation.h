#pragma once

#include <filesystem>
#include <optional>
#include <string>

/** Where a device is plugged in: the USB port path of the device behind a HID node. It survives
    the device's restart into another mode (a new HID node, a new product id, the same port). */
namespace UsbLocation
{
/** The port of the device behind this hidapi path ("1-1.4" on Linux; the device's
        location path such as "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)" on Windows);
        empty when it cannot be told. Asked of the system (UsbLocationSystem.cpp). */
std::string ofHidPath (const std::string& hidPath);

/** Linux: the USB device above a hidraw node in a sysfs tree: starts at
        <sysfsRoot>/class/hidraw/<node>/device (the HID device), walks up its real path to the
        first ancestor that is a USB device (not an interface: it has busnum and devnum), and
        returns that ancestor's name (e.g. "1-1.4"). Empty when the tree is not shaped so, when
        the HID device does not sit on USB itself (Bluetooth through a USB dongle would otherwise
        give the dongle's port), or when the node is not a plain name. Public for the tests,
        which run it on a small fake tree. */
std::string fromSysfs (const std::filesystem::path& sysfsRoot, const std::string& hidrawNode);

/** The same walk, giving the USB device's folder itself (its real path), where its
        attributes are; nothing where fromSysfs() gives nothing. */
std::optional<std::filesystem::path> usbDeviceInSysfs (const std::filesystem::path& sysfsRoot, const std::string& hidrawNode);
} // namespace UsbLocation
