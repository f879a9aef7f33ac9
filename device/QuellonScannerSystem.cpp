// The Quellons on the bus, asked of the operating system: linked with the system's hidapi
// (QuellonSystemHid), never with the simulated Quellon, which lists its own units.

#include "device/QuellonScanner.h"

#include "device/HidDevice.h"

#ifdef __linux__
#include "device/HidrawQuellons.h"
#endif

std::vector<FoundQuellon> QuellonScanner::enumerate()
{
#ifdef __linux__
    // Not hidapi's enumeration: the system's crashes when a device leaves the bus while it
    // reads it (see HidrawQuellons). The paths are the nodes hidapi opens.
    return HidrawQuellons::inSysfs ("/sys");
#else
    return enumerateThroughHidapi();
#endif
}

// sysfs lists the units on Linux, but hidapi opens them there too: it has to have started.
std::optional<std::string> QuellonScanner::hidSupportProblem()
{
    return HidDevice::libraryProblem();
}
