/*
 * Builds prefixed lock keys and unprefixed places from a unit's fields.
 */
#include "core/UnitIdentity.h"

std::string UnitIdentity::keyOf (const FoundUnit& unit)
{
    // Must need only the port: UpdateSession::keyOfSoughtUnit() may set nothing else.
    if (! unit.location.empty())
        return "usb:" + unit.location;

    if (! unit.serialNumber.empty() && ! unit.inBootloader)
        return "serial:" + unit.serialNumber;

    return "path:" + unit.path;
}

std::string UnitIdentity::placeOf (const FoundUnit& unit)
{
    return ! unit.location.empty() ? unit.location : unit.path;
}
