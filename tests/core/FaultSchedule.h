#pragma once

#include "VirtualWorld.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/**
    A world of faults: the units on the bus and how each misbehaves (answers late, held up on
    their way, lost, doubled, corrupted or with another code; writes that fail or block;
    commands refused or damaged on the cable, a frame with their code coming after; a slow erase,
    or a first one during which the unit reads nothing; writes that time out after a second yet
    reach the unit later, as Windows' hidapi leaves them; access
    granted late, or only a moment after each appearance; a slow return from the restart), a
    cable pulled at some moment and plugged back in either mode after a while or never, a second
    updater (naming the unit by its port, as the command line does, or not), a spare unit.

    Drawn from a seed for the swarm (the same seed draws the same schedule on every machine
    running the same generator), and written out as text, which reads back as the same
    schedule whatever the generator becomes: a schedule that once found a fault is kept as
    its text.
*/
struct FaultSchedule
{
    using Time = VirtualWorld::Time;

    static FaultSchedule draw (uint64_t seed);

    /** One line of space-separated settings, only those that differ from a calm world: the
        schedule's own (its events and the image), then the world's as QuellonSim::SimWorldText
        writes it. */
    std::string toText() const;
    /** The schedule a toText() line describes; nothing, with the reason, for a malformed one. */
    static std::optional<FaultSchedule> fromText (const std::string& text, std::string& error);

    /** Each schedule one step calmer than this one: a fault, a unit or an event fewer, a
        smaller image, a quicker device. A failing schedule is shrunk through these. */
    std::vector<FaultSchedule> calmerVariants() const;

    /** Sets the world up and starts its sessions. */
    void arrange (VirtualWorld& world) const;
    /** How long, at most, every session may take before it has to have ended. */
    Time bound() const;
    /** The image the sessions program: the shipped image's first imageLines lines, and its end.
        It lives as long as the program, as a session reads it in place. */
    const std::string& image() const;

    QuellonSim::Config config;
    int imageLines = 3;
    UnitChoice choice;
    int target = 0; // the unit the owner means to update
    std::optional<Time> secondUpdaterAt;
    bool secondUpdaterChoosesTheUnit = false; // it chooses the target as quellon-update does: by its port, or by its path and as it saw it
    std::optional<Time> pullAt, plugBackAfter;
    bool plugBackInBootloader = false;
    std::optional<Time> grantAccessAt;
    std::optional<Time> stopAt;
};
