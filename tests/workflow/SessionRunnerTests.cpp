#include "SessionRecorder.h"

#include "device/QuellonScanner.h"
#include "device/UnitIdentity.h"
#include "device/UnitLock.h"

#include <gtest/gtest.h>

/*  The few whole updates that need the real worker thread, the message loop and real time: a
    unit vanishing under a blocked read, a stop asked from another thread, the machine-wide
    lock. Every other fault of the protocol or the session is played in virtual time, in
    tests/simulation. */

namespace
{
using namespace std::chrono_literals;

constexpr juce::uint8 programCommand = 3;

/** What the flash of device 0 must hold at the end. */
enum class Flash
{
    image, // exactly the image, nothing else, no NOR fault, and it was told to run
    untouched, // nothing programmed
    partlyWritten // left as the case says, checked there
};

struct SessionCase
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    std::function<void (SessionRecorder&)> act; // from a fresh bus to the end of the case
    Flash flash;
};

QuellonSim::Config quickDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

void updateAndFinish (SessionRecorder& recorder, const UnitChoice& choice = {})
{
    recorder.start (choice);
    ASSERT_TRUE (recorder.runUntilEnded (90000));
    ASSERT_FALSE (recorder.failure.has_value()) << "failed with kind " << (int) recorder.failure->kind;
    EXPECT_TRUE (recorder.finished);
    EXPECT_FALSE (recorder.progressFell);
    EXPECT_EQ (recorder.lastProgress.fraction, 1.0);
}

void expectFailure (SessionRecorder& recorder, FailureKind kind, int timeoutMs)
{
    ASSERT_TRUE (recorder.runUntilEnded (timeoutMs));
    ASSERT_TRUE (recorder.failure.has_value());
    EXPECT_EQ (recorder.failure->kind, kind);
    EXPECT_FALSE (recorder.finished);
    EXPECT_EQ (QuellonSim::openHandleCount(), 0); // the failed session let the device go
}

const std::vector<UpdateStep> fromTheFirmware { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader, UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };

const SessionCase sessionCases[] = {
    { "FromItsFirmware",
      [] (auto&) {},
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_EQ (recorder.steps, fromTheFirmware);
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
          EXPECT_EQ (QuellonSim::device (0).writesRejected(), 0);
          ASSERT_EQ (recorder.unitsFound.size(), 2u); // running its firmware, then in its bootloader
          EXPECT_FALSE (recorder.unitsFound[0].inBootloader);
          EXPECT_TRUE (recorder.unitsFound[1].inBootloader);
      },
      Flash::image },
    { "UnpluggedWhileProgrammingThenPluggedBackIn",
      [] (auto& config)
      { config.devices[0].unplugAfterProgramCommands = 500; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          ASSERT_TRUE (recorder.runUntil ([&]
                                          { return ! QuellonSim::device (0).isPresent() && QuellonSim::device (0).programCommandsHandled() == 500; },
                                          40000));
          const auto unplugged = juce::Time::getMillisecondCounterHiRes();
          expectFailure (recorder, FailureKind::gone, 16000);
          EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - unplugged, 15500.0);
          EXPECT_EQ (recorder.failure->step, UpdateStep::programming);

          // The owner plugs it back in: it starts in its bootloader, half written.
          QuellonSim::device (0).plugIn (true);
          updateAndFinish (recorder);
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 2);
      },
      Flash::image },
    { "StoppedWhileProgrammingAfterTheAnswerOnItsWay",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          ASSERT_TRUE (recorder.runUntil ([&]
                                          { return recorder.lastProgress.framesConfirmed >= 200; },
                                          30000));
          recorder.requestStop();
          expectFailure (recorder, FailureKind::interrupted, 10000);
          EXPECT_TRUE (recorder.failure->unitInBootloader);

          // Every program command that went out was answered, and nothing went out after.
          const auto device = QuellonSim::device (0);
          EXPECT_EQ (device.answersSent (programCommand), device.commandsReceived (programCommand));
          EXPECT_EQ (device.runCommands(), 0);
      },
      Flash::partlyWritten },
    { "AnotherUpdaterHoldsTheUnit",
      [] (auto&) {},
      [] (SessionRecorder& recorder)
      {
          const auto units = QuellonScanner::enumerate();
          ASSERT_EQ (units.size(), 1u);
          auto other = UnitLock::tryAcquire (UnitIdentity::keyOf (units.front()));
          ASSERT_NE (other, nullptr);

          recorder.start();
          expectFailure (recorder, FailureKind::busy, 10000);
          EXPECT_FALSE (recorder.failure->unitTouched);
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 0);

          // Once the other updater is done, the unit is free.
          other.reset();
          updateAndFinish (recorder);
      },
      Flash::image },
};

void PrintTo (const SessionCase& c, std::ostream* out)
{
    *out << c.name;
}

class SessionFaultTest : public ::testing::TestWithParam<SessionCase>
{
};
} // namespace

TEST_P (SessionFaultTest, EndsAsExpectedWithTheFlashAsExpected)
{
    const auto& c = GetParam();

    auto config = quickDevice();
    c.arrange (config);

    SessionRecorder recorder (config);
    c.act (recorder);

    if (QuellonSim::deviceCount() == 0)
        return;

    auto device = QuellonSim::device (0);

    if (c.flash == Flash::partlyWritten)
        return;

    if (c.flash == Flash::untouched)
    {
        EXPECT_EQ (device.programmedByteCount(), 0u);
    }
    else
    {
        EXPECT_TRUE (recorder.finished);
        EXPECT_TRUE (device.programmedBytes() == SessionRecorder::imageContents());
        EXPECT_EQ (device.norFaultCount(), 0u);
        EXPECT_GE (device.runCommands(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, SessionFaultTest, ::testing::ValuesIn (sessionCases), [] (const auto& info)
                          { return std::string (info.param.name); });
