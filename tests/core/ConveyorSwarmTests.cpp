#include "ConveyorDay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

/*  Conveyors of units at a bench's ports under --watch's rule for which units to begin, with
    cables pulled, units that stop answering, units re-seated, taken away after three
    failures or sooner, and bootloaders without a serial number. The seeds are fixed: every run
    plays the same days. A conveyor that once found a fault is kept below as its text. */

namespace
{
const char* const conveyorRegressions[] = {
    // a unit that stopped answering was taken away after two failures and another plugged in
    // at its port while the watch's third attempt looked for it: that attempt updated the other
    // unit and told of it as the first, which the day's tally then counted as one
    "ports=1 lines=3 silent:0:early:0 plain:500",
    // the same on two ports: the other unit, swapped in at the watch's third attempt, took over
    // the failures of the one taken away, and was left alone after its own first
    "ports=2 lines=5 pulled:3:108:2743 silent:0:early:116 pulled:3:3277:0 pulled:2:2928:498 silent:0:full:2861 plain:2046",
    // a unit met only in its bootloader was given up on after three failures and taken away, and
    // the next unit, plugged in at once where it was, was taken for it: never begun
    "ports=1 lines=3 stuck:0:0 plain:500",
};

/** Seeds played by every run; QUELLON_CONVEYOR_SEEDS plays more. */
uint64_t conveyorSeeds()
{
    const char* value = std::getenv ("QUELLON_CONVEYOR_SEEDS");
    return value != nullptr && *value != '\0' ? std::strtoull (value, nullptr, 10) : 400;
}

void expectDayHolds (const ConveyorSchedule& schedule, const std::string& origin)
{
    const auto broken = ConveyorDay (schedule).play();
    EXPECT_EQ (broken, "") << origin << ": " << schedule.toText();
}
} // namespace

TEST (Swarm, ConveyorsReadBackAsWritten)
{
    std::string error;

    for (uint64_t seed = 1; seed <= 200; ++seed)
    {
        const auto text = ConveyorSchedule::draw (seed).toText();
        const auto read = ConveyorSchedule::fromText (text, error);
        ASSERT_TRUE (read.has_value()) << error << ": " << text;
        EXPECT_EQ (read->toText(), text);
    }

    for (const auto* malformed : { "", "ports=2", "ports=0 plain:0", "plain", "plain:x", "silent:1:soon:0", "pulled:1:0", "colour=blue plain:0" })
        EXPECT_FALSE (ConveyorSchedule::fromText (malformed, error).has_value()) << malformed;
}

TEST (Swarm, ConveyorRegressionsHold)
{
    std::string error;

    for (const auto* text : conveyorRegressions)
    {
        const auto schedule = ConveyorSchedule::fromText (text, error);
        ASSERT_TRUE (schedule.has_value()) << error;
        expectDayHolds (*schedule, "regression");
    }
}

TEST (Swarm, ConveyorsHold)
{
    const auto start = std::chrono::steady_clock::now();
    const auto seeds = conveyorSeeds();

    uint64_t played = 0;

    for (; played < seeds && ! HasFailure(); ++played)
        expectDayHolds (ConveyorSchedule::draw (played + 1), "drawn from seed " + std::to_string (played + 1));

    std::printf ("%llu conveyors in %.1f s\n", (unsigned long long) played, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
}
