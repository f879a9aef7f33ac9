#include "FaultSchedule.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

using namespace std::chrono_literals;

/*  Fault schedules, each played in virtual time and then checked against what must hold
    whatever happened. A failing schedule is shrunk to a calmer one that still fails, and
    printed as text with the command that replays it alone; kept as text below, it replays
    the same whatever the generator of random schedules becomes. */

namespace
{
/** Schedules that once found a fault: every run plays them first. */
const char* const regressions[] = {
    // a second updater took the restarted unit's bootloader under another lock key
    "lines=21 second-updater-at=6130 erase=100 program=5 reappear=11500 bootloader-serial=other location=no unplug-after=10 fault=delay:3:1:7000",
    // with no port known, a second updater took a bootloader before the unit's own session came for it
    "lines=11 second-updater-at=1602 pull-at=26700 erase=100 program=1 reappear=200 bootloader-serial=other location=no fault=unknown:4:1 fault=duplicate:1:1 fault=drop:1:3 fault=drop:2:1 fault=extra:4:2:66 fault=unknown:1:2:1",
    // a stray frame with the program code answered a program command the busy device had refused
    "lines=4 latency=150 erase=4900 reappear=11500 bootloader-serial=none location=no refuses-while-busy=yes fault=unknown:3:3:2 fault=extra:3:0:3 fault=delay:3:3:200 fault=drop:3 fault=corrupt:1:3 fault=unknown:2:3:3",
    // a second updater rightly rewrote the unit after the first had finished (a checker fault)
    "lines=33 second-updater-at=7923 pull-at=15033 back-after=15000 erase=4900 refuses-while-busy=yes fault=duplicate:3:1 fault=drop:4:1 fault=extra:2:1:1",
    // the same, with the unit already in its bootloader
    "lines=34 second-updater-at=1467 pull-at=8923 back-after=0 back-in-bootloader=yes program=5 reappear=11500 in-bootloader=yes bootloader-serial=other location=no unplug-after=18 replug-after=500 refuses-while-busy=yes fault=drop:1 fault=duplicate:1:2 fault=drop:3:1",
    // a unit without a port pulled and plugged back in before its session noticed: another updater
    // rightly took it, as the first could only fail as gone (a checker fault)
    "second-updater-at=6518 erase=10 program=1 reappear=11500 location=no unplug-after=0 replug-after=0",
    // a core that took a reply of another code for the answer to a command the busy unit had lost
    "latency=150 erase=4900 reappear=8000 drops-while-busy=yes",
    // a second updater, choosing the unit by its port, looked only while the first's unit was restarting, and
    // said the unit had gone
    "look-for=2000 second-updater-at=1202 second-updater-chooses-unit=yes latency=3 erase=11000 reappear=8000",
    // with no port known, the second updater saw the unit while the first could not open it yet,
    // then saw it restart, and said it had gone
    "second-updater-at=2194 grant-access-at=10790 latency=3 erase=11000 reappear=14000 location=no opens=no",
    // the same, the first waiting for a bootloader that never comes
    "second-updater-at=2073 location=no reappears=no appear-after=7102 access-after=300",
    // with no port known, the second updater chose the unit by its path, as quellon-update does,
    // but first looked after the first had restarted it: it never saw the unit itself, and said
    // it had gone
    "second-updater-at=3381 second-updater-chooses-unit=yes latency=20 erase=11000 program=5 reappear=200 location=no",
    // writes held up past the resend interval: the wait for a copy's answer ended before it could
    // come, and that answer passed for the one of the next command, damaged on the cable
    "latency=20 erase=10 program=5 reappear=8000 write-block=5200 fault=garble:3:3:2:199",
    // a unit with no port restarted by the second updater, and meanwhile another unit's
    // bootloader arrived on a port of its own: taken for the restarted unit, and programmed
    "target=1 second-updater-at=4458 units=2 latency=20 erase=100 program=1 reappear=3500 in-bootloader=yes unit0.bootloader-serial=none unit0.location=no unit1.appear-after=8517",
    // a copy's answer, held up past the copy's own resend interval, came after the wait for it and
    // passed for the next command's; the run command then reached a busy unit that lost it
    "latency=150 erase=6000 program=5 reappear=11500 drops-while-busy=yes fault=held:3:0:4999 fault=held:4:0:4847",
    // a copy carried out slower than its resend interval: the next frame, sent while the unit was
    // still busy with it, was lost, and the copy's answer counted for it (a wrong byte called up to date)
    "latency=3 erase=10 program=1 drops-while-busy=yes fault=delay:2:3:5001 fault=delay:3:0:4999",
    // an answer held up past two resend intervals: the copies' answers came first, the held one
    // counted for the next frame, and the run command was lost; the unit was called started
    "lines=7 latency=3 erase=10 program=5 write-block=1 drops-while-busy=yes fault=held:4:0:5000 fault=held:4:0:5000",
    "lines=9 latency=20 erase=100 program=5 reappear=200 drops-while-busy=yes fault=held:4:0:4976 fault=held:3:0:4976",
    "lines=11 latency=150 erase=10 program=5 drops-while-busy=yes fault=held:4:0:4849 fault=held:3:0:4849",
    // the second updater restarted a spare the first had programmed, both without a port, and took
    // the owner's unit, plugged back in its bootloader, for the spare's: it wrote to two units
    "target=1 second-updater-at=3237 pull-at=5736 back-after=0 back-in-bootloader=yes units=2 location=no unit0.in-bootloader=yes",
    // every write held up longer than the watch for the start: the run command's own write outlasted it
    "write-block=5200",
    // the unit left its bootloader, was pulled while restarting and plugged back in its bootloader,
    // and the second updater took it: the first's success is of the flash as it programmed it
    "lines=22 second-updater-at=6076 pull-at=10904 back-after=0 back-in-bootloader=yes latency=3 erase=6000 program=1 reappear=3500 in-bootloader=yes refuses-while-busy=yes",
    // the run command lost on the cable, twice: told again while the bootloader stays
    "erase=10 fault=garble:1:5 fault=garble:2:5",
    // the run command lost, and the unit pulled and plugged back in its bootloader before it was
    // told again: back at its own port, it did not start
    "pull-at=4387 back-after=15000 back-in-bootloader=yes erase=100 program=5 reappear=11500 open-delay=2500 fault=garble:1:5:5:199",
    // the same without a port, where nothing tells its return from a start (but the pulled cable)
    "lines=12 pull-at=4902 back-after=9000 back-in-bootloader=yes erase=6000 program=1 reappear=3500 bootloader-serial=none location=no access-after=2100 refuses-while-busy=yes fault=corrupt:2:5 fault=garble:1:5:2:200 fault=extra:4:3",
    // the cable pulled just as the last frame was answered, before the run command went out: only a
    // pulled cable fakes a start, and the check counts it from the last program command on
    "lines=10 pull-at=24042 erase=10 program=5 reappear=200 open-delay=2500 fault=corrupt:6:3",
    // without ports: the second updater restarts the spare the first programmed and started; the
    // owner's unit, were it plugged in meanwhile (unit1.appear-after=11554), could pass for the
    // spare's bootloader, which no updater can tell apart, and the generator draws no such schedule
    "target=1 second-updater-at=3469 units=2 erase=100 program=1 reappear=8000 in-bootloader=yes location=no unit0.bootloader-serial=other",
};

std::optional<uint64_t> environmentNumber (const char* name)
{
    if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
        return std::strtoull (value, nullptr, 10);

    return std::nullopt;
}

std::string replayCommand (const FaultSchedule& schedule)
{
    return "QUELLON_SWARM_SCHEDULE='" + schedule.toText() + "' " + testing::internal::GetArgvs().front()
           + " --gtest_filter=Swarm.ReplaysOneSchedule";
}

/** A fresh session, the faults gone, the units as the schedule left them: the way out. */
std::string recover (const VirtualWorld& played, const FaultSchedule& schedule, const std::string& statePath)
{
    if (! played.saveState())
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
    for (int index = 0; index < world.unitCount(); ++index)
        if (world.unit (index).mode() == QuellonSim::DeviceMode::absent)
            world.unit (index).plugIn (true);

    // As RETRY does: either mode, the unit the failed attempt left first, known as it last saw it.
    const auto* first = played.getSessions().front();
    const bool leftHalfWritten = ! first->finished && first->unitsWritten.size() == 1;
    const int left = leftHalfWritten ? *first->unitsWritten.begin() : schedule.target;
    UnitChoice choice;

    if (leftHalfWritten && ! first->unitsFound.empty())
    {
        choice.writtenBefore = first->unitsFound.back();
        choice.preferredLocation = choice.writtenBefore->location;
    }
    else if (schedule.config.devices[(size_t) left].reportsLocation)
    {
        choice.preferredLocation = world.unit (left).location();
    }

    const auto& image = schedule.image();
    auto* session = &world.startSession (choice, { image.data(), image.size() });

    if (! world.runUntilEnded (*session, 120s))
        return "the fresh session did not end";

    // Told that several Quellons wait, the owner leaves only the one being updated connected.
    if (session->failure.has_value() && session->failure->kind == FailureKind::severalBootloaders)
    {
        for (int index = 0; index < world.unitCount(); ++index)
            if (index != left)
                world.unit (index).unplug();

        session = &world.startSession (choice, { image.data(), image.size() });

        if (! world.runUntilEnded (*session, 120s))
            return "the fresh session after the others were unplugged did not end";
    }

    if (! session->finished)
        return "the fresh session failed with kind " + std::to_string ((int) session->failure->kind);

    if (session->unitsWritten.size() != 1
        || world.unit (*session->unitsWritten.begin()).programmedBytes() != QuellonSim::imageMemoryMap (image))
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

    if (world.openHandleCount() != 0)
        return std::to_string (world.openHandleCount()) + " handle(s) still open after every session ended";

    if (world.heldLockCount() != 0)
        return std::to_string (world.heldLockCount()) + " lock(s) still held after every session ended";

    const auto expected = QuellonSim::imageMemoryMap (schedule.image());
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

            // "Started" only when the unit left its bootloader: a unit told to run leaves at once,
            // and only a pulled cable fakes it. "Not started" only when its bootloader is still there.
            const bool saidStarted = std::holds_alternative<FirmwareStarts::Started> (*session->start);

            if (saidStarted && unit.runCommands < 1 && ! unit.pulledWhileStarting)
                return "session " + std::to_string (session->number) + " said the unit started, but it did not";

            if (! saidStarted && unit.mode != QuellonSim::DeviceMode::bootloader)
                return "session " + std::to_string (session->number) + " said the unit did not start, but it is not in its bootloader";
        }
        else
        {
            anyFailed = true;
        }
    }

    return anyFailed ? recover (world, schedule, statePath) : std::string();
}

/** Takes the calmer variants of a failing schedule for as long as one of them still fails. */
FaultSchedule shrink (FaultSchedule schedule)
{
    constexpr int mostPlays = 400;
    int plays = 0;

    for (bool calmer = true; calmer && plays < mostPlays;)
    {
        calmer = false;

        for (auto& variant : schedule.calmerVariants())
        {
            if (++plays > mostPlays)
                break;

            if (! play (variant).empty())
            {
                schedule = std::move (variant);
                calmer = true;
                break;
            }
        }
    }

    return schedule;
}

void expectHolds (const FaultSchedule& schedule, const std::string& origin)
{
    const auto broken = play (schedule);

    if (broken.empty())
        return;

    const auto small = shrink (schedule);
    ADD_FAILURE() << broken << "\n  " << origin << ": " << schedule.toText()
                  << "\n  shrunk to one that fails with \"" << play (small) << "\": " << small.toText()
                  << "\n  replay: " << replayCommand (small);
}

FaultSchedule scheduleFromText (const std::string& text)
{
    std::string error;
    const auto schedule = FaultSchedule::fromText (text, error);

    if (! schedule.has_value())
        throw std::invalid_argument (error + " in: " + text);

    return *schedule;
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

TEST (Swarm, RegressionsHold)
{
    for (const auto* text : regressions)
        expectHolds (scheduleFromText (text), "regression");
}

TEST (Swarm, SchedulesReadBackAsWritten)
{
    for (uint64_t seed = 1; seed <= 500; ++seed)
    {
        const auto text = FaultSchedule::draw (seed).toText();
        ASSERT_EQ (scheduleFromText (text).toText(), text) << "seed " << seed;
    }

    std::string error;

    for (const auto* malformed : { "units=0", "lines=0", "lines=x", "lines", "colour=blue", "fault=drop/1", "target=1", "units=2 target=2" })
        EXPECT_FALSE (FaultSchedule::fromText (malformed, error).has_value()) << malformed;
}

// What the generator leaves out, it leaves out only where no updater could tell the units apart.
TEST (Swarm, DrawsNoScheduleBeyondWhatAnUpdaterCanTell)
{
    for (uint64_t seed = 1; seed <= 20000; ++seed)
    {
        const auto schedule = FaultSchedule::draw (seed);
        const auto& devices = schedule.config.devices;
        const auto& target = devices[(size_t) schedule.target];

        // A unit that loses commands while busy answers each within one resend interval, holds and all.
        if (target.dropCommandsWhileBusy)
        {
            int held = schedule.config.latencyMs + schedule.config.programMs;

            for (const auto& fault : target.faults)
                held += fault.kind == QuellonSim::FaultKind::holdUpAnswer ? fault.delayMs : 0;

            EXPECT_LT (held, BootloaderExchange::programInterval.count()) << "answers held past a resend interval, seed " << seed;
        }

        if (devices.size() < 2 || devices[1].reportsLocation)
            continue;

        EXPECT_TRUE (devices[0].startInBootloader) << "a spare in its firmware beside a unit without a port, seed " << seed;
        EXPECT_FALSE (schedule.secondUpdaterAt.has_value() && devices[1].appearAfterMs > 0)
            << "a unit without a port plugged in while a second updater may restart the spare, seed " << seed;
    }
}

TEST (Swarm, ReplaysOneSchedule)
{
    const auto* text = std::getenv ("QUELLON_SWARM_SCHEDULE");

    if (text == nullptr)
        GTEST_SKIP() << "QUELLON_SWARM_SCHEDULE holds the schedule to replay, as a failure prints it";

    expectHolds (scheduleFromText (text), "replayed");
}

TEST (Swarm, RandomSchedulesHold)
{
    const auto [time, most] = budget();
    const auto firstSeed = environmentNumber ("QUELLON_SWARM_FIRST_SEED").value_or (std::random_device {}() * 1000003ULL);
    const auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;

    for (; played < most && std::chrono::steady_clock::now() - start < time; ++played)
    {
        expectHolds (FaultSchedule::draw (firstSeed + played), "drawn from seed " + std::to_string (firstSeed + played));

        if (HasFailure())
            break;
    }

    std::printf ("%llu schedules from seed %llu in %.1f s\n", (unsigned long long) played, (unsigned long long) firstSeed, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
}
