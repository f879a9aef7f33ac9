/*
 * Identifies a unit by its USB port first, falling back when none is known.
 */
#include "device/UnitIdentity.h"

juce::String UnitIdentity::keyOf (const FoundQuellon& unit)
{
    if (unit.location.isNotEmpty())
        return "usb:" + unit.location;

    // A bootloader's serial number may differ from its firmware's.
    if (unit.serialNumber.isNotEmpty() && ! unit.inBootloader)
        return "serial:" + unit.serialNumber;

    return "path:" + unit.path;
}

juce::String UnitIdentity::placeOf (const FoundQuellon& unit)
{
    return unit.location.isNotEmpty() ? unit.location : unit.path;
}
