// The Quellons on the bus, asked of the operating system: linked with the system's hidapi
// (QuellonSystemHid), never with the simulated Quellon, which lists its own units.

#include "device/QuellonScanner.h"

#if JUCE_LINUX
#include "device/HidrawQuellons.h"
#endif

std::vector<FoundQuellon> QuellonScanner::enumerate()
{
#if JUCE_LINUX
    // Not hidapi's enumeration: the system's crashes when a device leaves the bus while it
    // reads it (see HidrawQuellons). The paths are the nodes hidapi opens.
    return HidrawQuellons::inSysfs (juce::File ("/sys"));
#else
    return enumerateThroughHidapi();
#endif
}
