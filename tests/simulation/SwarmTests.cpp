#include "FaultSchedule.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using namespace std::chrono_literals;

/*  Fault schedules drawn from seeds, each played in virtual time and then checked against what
    must hold whatever happened. A failing seed prints the command that replays it alone. */

namespace
{
/** Seeds that once found a fault: every run plays them first. */
const uint64_t regressionSeeds[] = {
    1191276025817393, // a second updater took the restarted unit's bootloader under another lock key
    651478919431221, // with no port known, a second updater took a bootloader before the unit's own session came for it
    423029132083924, // a stray frame with the program code answered a program command the busy device had refused
    3883180794513092, // a second updater rightly rewrote the unit after the first had finished (a checker fault)
    695595372780130, // the same, with the unit already in its bootloader
};

std::optional<uint64_t> environmentNumber (const char* name)
{
    if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
        return std::strtoull (value, nullptr, 10);

    return std::nullopt;
}

std::string replayCommand (uint64_t seed)
{
    return "QUELLON_SWARM_SEED=" + std::to_string (seed) + " " + testing::internal::GetArgvs().front()
           + " --gtest_filter=Swarm.ReplaysOneSeed";
}

/** A fresh session, the faults gone, the units as the schedule left them: the way out. */
std::string recover (const FaultSchedule& schedule, const std::string& statePath)
{
    if (! QuellonSim::saveState())
        return "the units' state could not be saved";

    QuellonSim::Config calm;
    calm.statePath = statePath;
    calm.eraseMs = 10;

    for (const auto& unit : schedule.config.devices)
    {
        QuellonSim::DeviceConfig same;
        same.bootloaderSerial = unit.bootloaderSerial;
        same.reportsLocation = unit.reportsLocation;
        calm.devices.push_back (same);
    }

    VirtualWorld world (calm);
    std::remove (statePath.c_str());

    // A unit pulled for good is plugged back in by its owner.
    for (int index = 0; index < QuellonSim::deviceCount(); ++index)
        if (QuellonSim::device (index).mode() == QuellonSim::DeviceMode::absent)
            QuellonSim::device (index).plugIn (true);

    // As RETRY does: either mode, the unit the failed attempt left first.
    UnitChoice choice;

    if (schedule.config.devices[(size_t) schedule.target].reportsLocation)
        choice.preferredLocation = QuellonSim::device (schedule.target).location();

    auto& session = world.startSession (choice, { schedule.image.data(), schedule.image.size() });

    if (! world.runUntilEnded (session, 120s))
        return "the fresh session did not end";

    if (! session.finished)
        return "the fresh session failed with kind " + std::to_string ((int) session.failure->kind);

    if (session.unitsWritten.size() != 1
        || QuellonSim::device (*session.unitsWritten.begin()).programmedBytes() != QuellonSim::imageMemoryMap (schedule.image))
        return "the fresh session succeeded, but the unit does not hold the image";

    return {};
}

/** Plays one schedule; empty when everything held, otherwise what did not. */
std::string play (const FaultSchedule& schedule)
{
    const auto statePath = (std::filesystem::temp_directory_path() / ("quellon-swarm-" + std::to_string (::getpid()) + ".state")).string();
    std::remove (statePath.c_str());

    auto config = schedule.config;
    config.statePath = statePath;
    VirtualWorld world (config);
    schedule.arrange (world);

    const auto bound = schedule.bound();
    const bool ended = world.runUntilAllEnded (bound);

    if (! ended)
        return "not every session ended within " + std::to_string (bound.count()) + " ms";

    if (! world.getViolations().empty())
        return world.getViolations().front();

    const auto expected = QuellonSim::imageMemoryMap (schedule.image);
    bool anyFailed = false;

    for (const auto* session : world.getSessions())
    {
        if (session->unitsWritten.size() > 1)
            return "session " + std::to_string (session->number) + " wrote to more than one unit";

        if (session->finished)
        {
            if (session->unitsWritten.empty())
                return "session " + std::to_string (session->number) + " succeeded without writing anything";

            // As it stood at the success: a session that was waiting for the unit may rewrite it.
            const auto& unit = *session->unitAtFinish;

            if (unit.programmedBytes != expected || unit.norFaults != 0)
                return "session " + std::to_string (session->number) + " succeeded, but the unit does not hold the image";

            if (unit.runCommands < 1)
                return "session " + std::to_string (session->number) + " succeeded, but the unit was never told to run";
        }
        else
        {
            anyFailed = true;
        }
    }

    return anyFailed ? recover (schedule, statePath) : std::string();
}

void expectHolds (uint64_t seed)
{
    const auto schedule = FaultSchedule::draw (seed);
    const auto broken = play (schedule);
    EXPECT_TRUE (broken.empty()) << broken << "\n  " << schedule.describe() << "\n  replay: " << replayCommand (seed);
}

struct Budget
{
    std::chrono::seconds time;
    uint64_t schedules;
};

/** The one place the budget is read: QUELLON_SWARM_SECONDS and QUELLON_SWARM_SCHEDULES, set by
    the test's CMake (or by hand), whichever runs out first. */
Budget budget()
{
    return { std::chrono::seconds (environmentNumber ("QUELLON_SWARM_SECONDS").value_or (60)),
             environmentNumber ("QUELLON_SWARM_SCHEDULES").value_or (UINT64_MAX) };
}
} // namespace

TEST (Swarm, RegressionSeedsHold)
{
    for (const auto seed : regressionSeeds)
        expectHolds (seed);
}

TEST (Swarm, ReplaysOneSeed)
{
    const auto seed = environmentNumber ("QUELLON_SWARM_SEED");

    if (! seed.has_value())
        GTEST_SKIP() << "QUELLON_SWARM_SEED names the seed to replay";

    std::printf ("%s\n", FaultSchedule::draw (*seed).describe().c_str());
    expectHolds (*seed);
}

TEST (Swarm, RandomSchedulesHold)
{
    const auto [time, most] = budget();
    const auto firstSeed = environmentNumber ("QUELLON_SWARM_FIRST_SEED").value_or (std::random_device {}() * 1000003ULL);
    const auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;

    for (; played < most && std::chrono::steady_clock::now() - start < time; ++played)
    {
        expectHolds (firstSeed + played);

        if (HasFailure())
            break;
    }

    std::printf ("%llu schedules from seed %llu in %.1f s\n", (unsigned long long) played, (unsigned long long) firstSeed, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
}
