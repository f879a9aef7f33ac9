#pragma once

#include "core/FoundUnit.h"

#include <string>

/**
    Who a Quellon on the bus is, as the locks, the service bench and the messages know it.

    Its USB port is the one thing it keeps in both modes and across a restart, so it comes
    first. Without a port, a unit running its firmware is its serial number; a bootloader is
    only its path, because many bootloaders report no serial number, or one that every unit
    shares.
*/
class UnitIdentity
{
public:
    /** A key unique to the unit while it stays in one mode at one port: "usb:3-1.4",
        "serial:Q1234" or "path:/dev/hidraw3". */
    static std::string keyOf (const FoundUnit& unit);

    /** Where it is, as --device takes it and an owner finds it: its port, or its path. */
    static std::string placeOf (const FoundUnit& unit);
};
