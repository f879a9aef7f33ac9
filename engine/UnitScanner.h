#pragma once

#include "core/FoundUnit.h"

#include <optional>
#include <string>
#include <vector>

/** Lists every Quellon connected, in either mode, in the order the system enumerates them. */
class UnitScanner
{
public:
    /** Each device found is opened for a moment, to tell whether it may be used. */
    static std::vector<FoundUnit> scan();

    /** The same without opening anything: canBeOpened is left false. Asked of the system
        (UnitScannerSystem.cpp): sysfs on Linux, hidapi elsewhere. */
    static std::vector<FoundUnit> enumerate();

    /** Why the system's USB HID support could not start, in hidapi's own words; nothing when
        it runs. Without it nothing can be listed or opened, whatever is connected. */
    static std::optional<std::string> hidSupportProblem();

    /** What hidapi's enumeration shows. */
    static std::vector<FoundUnit> enumerateThroughHidapi();
};
