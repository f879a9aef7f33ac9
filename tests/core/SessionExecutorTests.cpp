#include "RecordingPlatform.h"
#include "VirtualLocks.h"
#include "VirtualPlatform.h"
#include "VirtualWorld.h"

#include <gtest/gtest.h>

/*  How the executor leaves the unit, however the session ends: the device is closed before
    any lock on it is let go, so that another updater that takes the lock never finds the unit
    still open here. */

namespace
{
using namespace std::chrono_literals;

const std::string& smallImage()
{
    static const std::string image = ":020000040000FA\n:0400000000EF00000D\n:00000001FF\n";
    return image;
}

/** One session over a recording platform, carried out turn by turn in virtual time. */
struct RecordedRun
{
    explicit RecordedRun (const QuellonSim::Config& config)
        : world (config),
          session ({}, { smallImage().data(), smallImage().size() }),
          recorder (platform, locks),
          executor (session, { recorder, world, recorder }, [this] (const SessionEvent& event)
                    {
                        if (const auto* started = std::get_if<StepStarted> (&event))
                            step = started->step; })
    {
    }

    /** Turns until the condition holds or the session is over, the clock moving to each wake. */
    void runUntil (const std::function<bool()>& condition)
    {
        for (const auto limit = world.now() + 60s; ! condition() && ! executor.isOver() && world.now() < limit;)
        {
            executor.turn();
            const auto now = world.now();
            const auto wake = executor.wantsToRead (now) ? now : executor.nextWake().value_or (limit);
            world.moveClockTo (std::max (wake, now + 1ms));
        }
    }

    VirtualWorld world;
    UpdateSession session;
    // The world keeps its books (units seen, written to) by session: one that never starts
    // stands for this run in them.
    const int number = world.startSession ({}, {}, 24h).number;
    VirtualPlatform platform { world, number };
    VirtualLocks locks { world, number };
    RecordingPlatform recorder;
    SessionExecutor executor;
    std::optional<UpdateStep> step;
};

struct Ending
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    std::function<void (RecordedRun&)> end; // from the start to the executor's finish
    UpdateStep lastStep;
};

QuellonSim::Config unitInItsBootloader()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    config.devices[0].startInBootloader = true;
    return config;
}

void untilOver (RecordedRun& run)
{
    run.runUntil ([]
                  { return false; });
    ASSERT_TRUE (run.executor.isOver());
    run.executor.finish();
}

bool isProgramming (const RecordedRun& run) { return run.step == UpdateStep::programming; }

const Ending endings[] = {
    { "Finished", [] (auto&) {}, untilOver, UpdateStep::startingFirmware },
    { "Failed", [] (auto& config)
      { config.devices[0].writesFail = true; },
      untilOver,
      UpdateStep::checking },
    { "Stopped",
      [] (auto&) {},
      [] (RecordedRun& run)
      {
          run.runUntil ([&run]
                        { return isProgramming (run); });
          run.executor.requestStop();
          untilOver (run);
      },
      UpdateStep::programming },
    // As its owner does when it has to go at once (the program quits): the session is left
    // under way, holding the device and its locks.
    { "Abandoned",
      [] (auto&) {},
      [] (RecordedRun& run)
      {
          run.runUntil ([&run]
                        { return isProgramming (run); });
          ASSERT_FALSE (run.executor.isOver());
          run.executor.finish();
      },
      UpdateStep::programming },
};

class SessionExecutorEnding : public testing::TestWithParam<Ending>
{
};

TEST_P (SessionExecutorEnding, ClosesTheDeviceBeforeLettingGoOfAnyLock)
{
    auto config = unitInItsBootloader();
    GetParam().arrange (config);
    RecordedRun run (config);
    run.executor.start();
    GetParam().end (run);

    EXPECT_EQ (run.step, GetParam().lastStep);
    const auto& calls = run.recorder.getCalls();
    ASSERT_NE (std::find (calls.begin(), calls.end(), "open"), calls.end());
    bool open = false;
    int locksHeld = 0;

    for (size_t index = 0; index < calls.size(); ++index)
    {
        const auto& call = calls[index];
        open = call == "open" || (open && call != "close");

        if (call.rfind ("lock ", 0) == 0)
            ++locksHeld;

        if (call.rfind ("release ", 0) == 0)
        {
            EXPECT_FALSE (open) << "call " << index << ", " << call << ", while the device is open";
            --locksHeld;
        }
    }

    EXPECT_FALSE (open);
    EXPECT_EQ (locksHeld, 0);
    EXPECT_EQ (run.world.openHandleCount(), 0);
    EXPECT_EQ (run.world.heldLockCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P (EveryWayASessionEnds, SessionExecutorEnding, testing::ValuesIn (endings), [] (const auto& info)
                          { return std::string (info.param.name); });
} // namespace
