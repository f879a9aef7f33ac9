#pragma once

#include "core/FoundUnit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/**
    The Quellons among a Linux machine's hidraw nodes, read from sysfs alone.

    hidapi's own enumeration reads each HID device's uevent through udev, and the system's
    hidapi crashes when a device leaves the bus in the middle of that read (a unit restarting
    into its bootloader while another updater scans). Here every piece is a directory name or
    a small attribute file: one that is gone by the time it is read is only missing.
*/
class HidrawUnits
{
public:
    /** Every Quellon with a node in class/hidraw under this sysfs root, by node number; their
        paths are "/dev/<node>". canBeOpened is left false. */
    static std::vector<FoundUnit> inSysfs (const std::filesystem::path& sysfsRoot);

    struct HidIds
    {
        unsigned bus = 0, vendor = 0, product = 0;
    };

    /** The kernel names a HID device "<bus>:<vendor>:<product>.<instance>", each in hex
        ("0003:04D8:F0A0.0007"); nothing for any other name. */
    static std::optional<HidIds> idsOfHidDevice (const std::string& name);

    /** An attribute's text, such as a serial number: its first line, without trailing
        blanks. At most a few hundred bytes are read; empty when the file is missing, or
        its text is not UTF-8. */
    static std::string readAttribute (const std::filesystem::path& file);
};
