#include "SessionRecorder.h"

#include "core/UnitIdentity.h"
#include "engine/UnitLock.h"
#include "support/SimulatedPlatforms.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

/*  What only the programs' own runner shows: the worker thread over hidapi and the lock
    files, its hand-off to its owner's thread, and its clean-up. What a session does, fault by
    fault, is played by the same executor in virtual time, in tests/core. */

namespace
{
constexpr uint8_t programCommand = 3;

QuellonSim::Config quickDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

void expectCleanEnd (const SessionRecorder& recorder)
{
    EXPECT_TRUE (recorder.faults.empty()) << recorder.faults.front();
    EXPECT_EQ (recorder.handlesOpenAtLastWord, 0); // the device was closed before the last word
    EXPECT_TRUE (recorder.unitFreeAtLastWord); // and the unit let go
}

const std::vector<UpdateStep> fromTheFirmware { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader, UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };
} // namespace

TEST (SessionRunner, UpdatesAUnitAndTellsEverythingInOrderWakingItsOwnerSparingly)
{
    SessionRecorder recorder (quickDevice());
    const auto started = std::chrono::steady_clock::now();
    recorder.start();
    ASSERT_TRUE (recorder.runUntilEnded (90000));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE (recorder.finished) << "failed with kind " << (int) recorder.failure->kind;
    EXPECT_EQ (recorder.steps, fromTheFirmware);
    ASSERT_EQ (recorder.unitsFound.size(), 2u); // running its firmware, then in its bootloader
    EXPECT_TRUE (recorder.unitsFound[1].inBootloader);
    EXPECT_EQ (recorder.lastProgress.fraction, 1.0);
    expectCleanEnd (recorder);

    // Progress wakes the owner at most every 50 ms, however many lines are confirmed; every
    // other event wakes it once.
    const auto progressWakes = elapsed / std::chrono::milliseconds (50) + 1;
    EXPECT_LE (recorder.wakes, progressWakes + (int) (recorder.steps.size() + recorder.unitsFound.size()) + 1);
    EXPECT_GT (recorder.lastProgress.framesTotal, 5 * recorder.wakes); // far fewer wakes than lines

    const auto device = QuellonSim::device (0);
    EXPECT_TRUE (device.programmedBytes() == SessionRecorder::imageContents());
    EXPECT_EQ (device.norFaultCount(), 0u);
    EXPECT_EQ (device.runCommands(), 1);
}

TEST (SessionRunner, AUnitPulledOutUnderAWaitingReadEndsTheSessionAsGone)
{
    auto config = quickDevice();
    config.devices[0].startInBootloader = true;
    config.devices[0].unplugAfterProgramCommands = 500;

    SessionRecorder recorder (config);
    recorder.start();
    ASSERT_TRUE (recorder.runUntilEnded (60000));

    ASSERT_TRUE (recorder.failure.has_value());
    EXPECT_EQ (recorder.failure->kind, FailureKind::gone);
    EXPECT_EQ (recorder.failure->step, UpdateStep::programming);
    expectCleanEnd (recorder);
}

TEST (SessionRunner, StopsFromAnotherThreadOnceTheCommandUnderWayIsAnswered)
{
    auto config = quickDevice();
    config.devices[0].startInBootloader = true;

    SessionRecorder recorder (config);
    recorder.start();
    ASSERT_TRUE (recorder.runUntil ([&]
                                    { return recorder.lastProgress.framesConfirmed >= 200; },
                                    30000));
    std::thread ([&recorder]
                 { recorder.requestStop(); })
        .join();
    ASSERT_TRUE (recorder.runUntilEnded (20000));

    ASSERT_TRUE (recorder.failure.has_value());
    EXPECT_EQ (recorder.failure->kind, FailureKind::interrupted);
    expectCleanEnd (recorder);

    // Every program command that went out was answered, and nothing went out after.
    const auto device = QuellonSim::device (0);
    EXPECT_EQ (device.answersSent (programCommand), device.commandsReceived (programCommand));
    EXPECT_EQ (device.runCommands(), 0);
}

TEST (SessionRunner, DeletedMidUpdateLetsTheDeviceAndTheUnitGo)
{
    auto config = quickDevice();
    config.devices[0].startInBootloader = true;

    SessionRecorder recorder (config);
    recorder.start();
    ASSERT_TRUE (recorder.runUntil ([&]
                                    { return recorder.lastProgress.framesConfirmed >= 50; },
                                    30000));
    recorder.endSession();

    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
    EXPECT_TRUE (std::holds_alternative<std::unique_ptr<UnitLock>> (lockAsAnotherUpdater (UnitIdentity::keyOf (recorder.unitsFound.back()))));
    EXPECT_FALSE (recorder.hasEnded());
}

TEST (SessionRunner, LeavesAUnitHeldByAnotherUpdaterUntouched)
{
    SessionRecorder recorder (quickDevice());
    const auto units = simulatedPlatform()->scan();
    ASSERT_EQ (units.size(), 1u);
    auto other = lockAsAnotherUpdater (UnitIdentity::keyOf (units.front()));
    ASSERT_TRUE (std::holds_alternative<std::unique_ptr<UnitLock>> (other));

    recorder.start();
    ASSERT_TRUE (recorder.runUntilEnded (20000));
    ASSERT_TRUE (recorder.failure.has_value());
    EXPECT_EQ (recorder.failure->kind, FailureKind::busy);
    EXPECT_FALSE (recorder.failure->unitTouched);
    EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 0);
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}
