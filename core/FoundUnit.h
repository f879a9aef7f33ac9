#pragma once

#include <string>

/** One Quellon on the bus, as enumeration shows it. */
struct FoundUnit
{
    bool inBootloader = false;
    std::string path, serialNumber, productName;
    std::string location; // the USB port it is plugged into, the same in both modes; empty when unknown
    int releaseNumber = 0; // the USB release number (bcdDevice) its current mode reports
    bool canBeOpened = false; // false: the system lets us see it but not use it
};
