#pragma once

#include "core/FoundQuellon.h"

#include <optional>
#include <string>
#include <vector>

/** Lists every Quellon connected, in either mode, in the order the system enumerates them. */
class QuellonScanner
{
public:
    /** Each device found is opened for a moment, to tell whether it may be used. */
    static std::vector<FoundQuellon> scan();

    /** The same without opening anything: canBeOpened is left false. Asked of the system
        (QuellonScannerSystem.cpp): sysfs on Linux, hidapi elsewhere. */
    static std::vector<FoundQuellon> enumerate();

    /** Why the system's USB HID support could not start, in hidapi's own words; nothing when
        it runs. Without it nothing can be listed or opened, whatever is connected. */
    static std::optional<std::string> hidSupportProblem();

    /** What hidapi's enumeration shows. */
    static std::vector<FoundQuellon> enumerateThroughHidapi();
};
