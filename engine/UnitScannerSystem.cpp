// The Quellons on the bus, asked of the operating system: sysfs on Linux, the system's
// hidapi elsewhere. The simulated Quellon lists its own units (SimSessionPlatform::scan).

#include "engine/UnitScanner.h"

#include "engine/HidDevice.h"

#ifdef __linux__
#include "engine/HidrawUnits.h"
#endif

std::vector<FoundUnit> UnitScanner::enumerate()
{
#ifdef __linux__
    // Not hidapi's enumeration: the system's crashes when a device leaves the bus while it
    // reads it (see HidrawUnits). The paths are the nodes hidapi opens.
    return HidrawUnits::inSysfs ("/sys");
#else
    return enumerateThroughHidapi();
#endif
}

// sysfs lists the units on Linux, but hidapi opens them there too: it has to have started.
std::optional<std::string> UnitScanner::hidSupportProblem()
{
    return HidDevice::libraryProblem();
}
