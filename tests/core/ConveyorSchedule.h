#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/**
    A conveyor of units at the ports of a bench under quellon-update --watch: units plugged in
    one after another, each at the first port free, each with a story of its own. Drawn from a
    seed for the swarm, and written out as text that reads back as the same conveyor whatever
    the generator becomes, e.g. "ports=2 lines=3 plain:300 pulled:40:1200:0 silent:1:early:50".

    Each unit is one word, story:values:gap, gap being the ms after its port came free before
    it is plugged in:
      plain:gap                      updated, then taken away
      noserial:gap                   its bootloader reports no serial number
      pulled:commands:back:gap       its cable pulled at that program command, put back that
                                     many ms later in its bootloader
      silent:commands:patience:gap   it stops answering after that many bootloader commands;
                                     taken away after three failures (patience "full"), or after
                                     two, while the watch is at its third ("early")
      stuck:commands:gap             plugged in waiting in its bootloader (an update cut short
                                     elsewhere), it stops answering after that many commands;
                                     taken away after three failures
      reseated:off:gap               updated, then unplugged for that many ms and plugged in
                                     again (a fresh unit to the watch when off long enough), then
                                     taken away once updated again or not
*/
struct ConveyorSchedule
{
    enum class Story
    {
        plain,
        noSerial,
        pulled,
        silent,
        stuck,
        reseated
    };

    struct Unit
    {
        Story story = Story::plain;
        int commands = 0; // pulled, silent, stuck
        int backAfterMs = 0; // pulled: back in its bootloader after; reseated: off the bus for
        bool takenAwayEarly = false; // silent
        int gapMs = 0;
    };

    static ConveyorSchedule draw (uint64_t seed);

    std::string toText() const;
    static std::optional<ConveyorSchedule> fromText (const std::string& text, std::string& error);

    int ports = 2;
    int imageLines = 3;
    std::vector<Unit> units;
};
