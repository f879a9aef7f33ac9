#pragma once

#include "core/FoundUnit.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

/**
    Which Quellon a session is to update, and how long it looks for it.

    A session takes the first unit on the bus that passes every filter set here; once it has
    one, it keeps it, and follows it through its restart by where it is plugged in.
*/
struct UnitChoice
{
    enum class Modes
    {
        applicationOnly, // a unit running its firmware, to be switched into its bootloader
        either // a unit in its bootloader first; failing that, one to switch
    };

    Modes modes = Modes::either;
    std::string path; // when not empty: only the unit under this HID path
    std::string location; // when not empty: only the unit at this USB port
    std::string serialNumber; // when not empty: only a unit reporting this serial number
    std::string preferredLocation; // a unit here comes first (the one a failed attempt left)

    /** The unit as its owner saw it when choosing it, if it chose one. Should the session not
        find it, that unit's lock tells whether another updater has it (and may be restarting
        it) or it went away: the session may look only after the other has restarted it. */
    std::optional<FoundUnit> seenByOwner;

    /** The unit an earlier attempt wrote to and left, as it last saw it: no other unit is taken
        in its place. Where its port is known, the unit at that port, or the one unit on the bus
        (plugged in elsewhere) unless its serial number says it is another; where it cannot be
        told, a bootloader without a port only where nothing else could be it: with several
        waiting, none is taken at a guess. */
    std::optional<FoundUnit> writtenBefore;

    /** The serial numbers other units reported running their firmware, as far as the owner
        knows them (a bench's units met before): a bootloader reporting one of them after this
        unit's restart is that other unit, re-seated meanwhile, not this one. */
    std::vector<std::string> othersSerialNumbers;

    /** How long to look, after the settle time, before the session gives up. */
    std::chrono::milliseconds lookFor { 10000 };

    /** The choice of one unit its owner saw: followed by where it is plugged in, through its
        restart and while another updater holds it; by its path only where its port cannot be
        told. */
    static UnitChoice of (const FoundUnit& unit)
    {
        UnitChoice choice;
        choice.location = unit.location;
        choice.path = unit.location.empty() ? unit.path : std::string();
        choice.seenByOwner = unit;
        return choice;
    }

    /** The unit passes every filter set here. */
    bool admits (const FoundUnit& quellon) const
    {
        if (modes == Modes::applicationOnly && quellon.inBootloader)
            return false;

        return (path.empty() || quellon.path == path)
               && (location.empty() || quellon.location == location)
               && (serialNumber.empty() || quellon.serialNumber == serialNumber);
    }
};
