#include "core/UnitIdentity.h"

std::string UnitIdentity::keyOf (const FoundQuellon& unit)
{
    if (! unit.location.empty())
        return "usb:" + unit.location;

    if (! unit.serialNumber.empty() && ! unit.inBootloader)
        return "serial:" + unit.serialNumber;

    return "path:" + unit.path;
}

std::string UnitIdentity::placeOf (const FoundQuellon& unit)
{
    return ! unit.location.empty() ? unit.location : unit.path;
}
