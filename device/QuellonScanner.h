#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** One Quellon on the bus, as enumeration shows it. */
struct FoundQuellon
{
    bool inBootloader = false;
    juce::String path, serialNumber, productName;
    juce::String location; // the USB port it is plugged into, the same in both modes; empty when unknown
    int releaseNumber = 0; // the USB release number (bcdDevice) its current mode reports
    bool canBeOpened = false; // false: the system lets us see it but not use it
};

/** Lists every Quellon connected, in either mode, in the order the system enumerates them. */
class QuellonScanner
{
public:
    /** Each device found is opened for a moment, to tell whether it may be used. */
    static std::vector<FoundQuellon> scan();

    /** The same without opening anything: canBeOpened is left false. */
    static std::vector<FoundQuellon> enumerate();
};
