#pragma once

#include "VirtualWorld.h"

#include <cstdint>
#include <optional>
#include <string>

/**
    A world of faults drawn from one seed: the units on the bus and how each misbehaves (answers
    late, lost, doubled, corrupted or with another code; writes that fail or block; a slow
    erase; access granted late; a slow return from the restart), a cable pulled at some moment
    and plugged back in either mode after a while or never, a second updater, a spare unit. The
    same seed draws the same schedule on every machine.
*/
struct FaultSchedule
{
    using Time = VirtualWorld::Time;

    static FaultSchedule draw (uint64_t seed);

    /** Sets the world up and starts its sessions. */
    void arrange (VirtualWorld& world) const;
    /** How long, at most, every session may take before it has to have ended. */
    Time bound() const;
    std::string describe() const;

    uint64_t seed = 0;
    QuellonSim::Config config;
    std::string image; // a few lines of the shipped image, and its end
    UnitChoice choice;
    int target = 0; // the unit the owner means to update
    std::optional<Time> secondUpdaterAt;
    std::optional<Time> pullAt, plugBackAfter;
    bool plugBackInBootloader = false;
    std::optional<Time> grantAccessAt;
    std::optional<Time> stopAt;
};
