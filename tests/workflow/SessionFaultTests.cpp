/*
 * Runs update sessions against a simulated bus and checks how they end and what the simulated
 * flash then holds. A case in the first table changes the bus configuration, drives a
 * SessionRecorder through one or more sessions with its own checks, and names the flash state that
 * the shared test body verifies on device 0. The configuration has to be arranged before the
 * recorder is built, because the recorder's constructor hands it to the simulator. A second table
 * feeds damaged images to a unit already in its bootloader and counts the program commands it
 * handled before the session gave up.
 */
#include "SessionRecorder.h"
#include "device/UnitLock.h"

#include <gtest/gtest.h>

namespace
{
using QuellonSim::FaultKind;
using QuellonSim::FaultRule;
using namespace std::chrono_literals;

constexpr juce::uint8 checkCommand = 1, programCommand = 3;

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

// Accepts a unit running its firmware and looks for two seconds. With the two seconds before the
// first look, a search that finds nothing ends about 4 s after the start.
UnitChoice applicationOnly()
{
    UnitChoice choice;
    choice.modes = UnitChoice::Modes::applicationOnly;
    choice.lookFor = 2000ms;
    return choice;
}

// The ASSERT lines leave this helper, not the case that called it, so a case's own checks after
// the call still run when the update failed. It can be called again on the same recorder, since
// start forgets the last session.
void updateAndFinish (SessionRecorder& recorder, const UnitChoice& choice = {})
{
    recorder.start (choice);
    ASSERT_TRUE (recorder.runUntilEnded (90000));
    ASSERT_FALSE (recorder.failure.has_value()) << "failed with kind " << (int) recorder.failure->kind;
    EXPECT_TRUE (recorder.finished);
    EXPECT_FALSE (recorder.progressFell);
    EXPECT_EQ (recorder.lastProgress.fraction, 1.0);
}

// The caller starts the session first. timeoutMs bounds the wait for its end and is not an
// expected duration.
void expectFailure (SessionRecorder& recorder, FailureKind kind, int timeoutMs)
{
    ASSERT_TRUE (recorder.runUntilEnded (timeoutMs));
    ASSERT_TRUE (recorder.failure.has_value());
    EXPECT_EQ (recorder.failure->kind, kind);
    EXPECT_FALSE (recorder.finished);
    EXPECT_EQ (QuellonSim::openHandleCount(), 0); // the failed session let the device go
}

// commandCode and nth pick the command the rule hangs on, replyCode is the code the added reply
// carries: (300, 3, 1) ties a check reply to the 300th program command.
FaultRule extraReply (int nth, juce::uint8 commandCode, juce::uint8 replyCode)
{
    FaultRule rule { FaultKind::extraReply, nth, commandCode };
    rule.replyCode = replyCode;
    return rule;
}

// Compared whole, so a step that is missing, repeated or out of order fails the case. A unit
// already in its bootloader skips the first two of the six steps.
const std::vector<UpdateStep> fromTheFirmware { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader, UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };
const std::vector<UpdateStep> fromTheBootloader { UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };

// Devices are numbered in the order of config.devices, and the shared checks look at device 0
// alone; a case with a second unit checks that one itself.
const SessionCase sessionCases[] = {
    { "FromItsFirmware",
      [] (auto&) {},
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_EQ (recorder.steps, fromTheFirmware);
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
          // The count for the whole built-in image with nothing resent. Cases that lose one answer
          // expect 13387, which is 13386 plus one repeat.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
          EXPECT_EQ (QuellonSim::device (0).writesRejected(), 0);
          ASSERT_EQ (recorder.unitsFound.size(), 2u); // running its firmware, then in its bootloader
          EXPECT_FALSE (recorder.unitsFound[0].inBootloader);
          EXPECT_TRUE (recorder.unitsFound[1].inBootloader);
      },
      Flash::image },

    { "BootloaderReportsNoSerialNumber",
      [] (auto& config)
      { config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::none; },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "BootloaderReportsASerialNumberOfItsOwn",
      [] (auto& config)
      { config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other; },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "ASpareUnitWaitsInItsBootloaderEnumeratedFirst",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true; // the spare, left by an interrupted update
          config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other;
          // The copy is taken after the serial setting, so both units report that kind of serial
          // number in their bootloader. The next line then makes the second unit the one running
          // its firmware.
          config.devices.push_back (config.devices[0]);
          config.devices[1].startInBootloader = false;
      },
      [] (SessionRecorder& recorder)
      {
          // START in the window: the unit running its firmware is switched and followed.
          updateAndFinish (recorder, applicationOnly());
          // Device 1 is checked here because the shared body looks at device 0, which is the spare
          // and must stay unprogrammed.
          const auto updated = QuellonSim::device (1);
          EXPECT_TRUE (updated.programmedBytes() == SessionRecorder::imageContents());
          EXPECT_EQ (updated.runCommands(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 0);
      },
      Flash::untouched },

    { "NoLocationAndASpareBootloaderWithTheSameSerialNumber",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other;
          config.devices[0].reportsLocation = false;
          config.devices.push_back (config.devices[0]);
          config.devices[1].startInBootloader = false;
      },
      [] (SessionRecorder& recorder)
      {
          // Nothing tells the two bootloaders apart but that one of them was there before.
          updateAndFinish (recorder, applicationOnly());
          EXPECT_TRUE (QuellonSim::device (1).programmedBytes() == SessionRecorder::imageContents());
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 0);
      },
      Flash::untouched },

    { "NoDeviceAtAll",
      [] (auto& config)
      { config.devices.clear(); },
      [] (SessionRecorder& recorder)
      {
          // Taken before start, so the measured time includes the wait before the first look. The
          // tolerance admits 3 to 5 seconds.
          const auto start = juce::Time::getMillisecondCounterHiRes();
          recorder.start (applicationOnly());
          expectFailure (recorder, FailureKind::notFound, 10000);

          // Two seconds before the first look, then two seconds of looking.
          EXPECT_NEAR (juce::Time::getMillisecondCounterHiRes() - start, 4000.0, 1000.0);
          EXPECT_FALSE (recorder.failure->unitTouched);
      },
      Flash::untouched },

    { "AlreadyInItsBootloader",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_EQ (recorder.steps, fromTheBootloader);
      },
      Flash::image },

    { "BootloaderNeverAppearsThenANewSessionSucceeds",
      [] (auto& config)
      { config.devices[0].reappearInBootloader = false; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          expectFailure (recorder, FailureKind::notFound, 16000);
          EXPECT_EQ (recorder.failure->step, UpdateStep::waitingForBootloader);
          EXPECT_TRUE (recorder.failure->unitInBootloader);

          // The owner plugs the device back in, this time in its bootloader.
          auto config = quickDevice();
          config.devices[0].startInBootloader = true;
          // Replaces the simulated bus under the recorder, with reappearInBootloader back at its
          // default. expectFailure has just checked that no handle on the old bus is open.
          QuellonSim::reset (config);
          updateAndFinish (recorder);
      },
      Flash::image },

    { "NeverAnswersTheCheck",
      [] (auto& config)
      {
          // Rules 1 to 30 each drop one answer. A 31st check would be answered and the update
          // would go on, so the failure shows that the session stops after thirty.
          for (int nth = 1; nth <= 30; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, nth, checkCommand });
      },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          expectFailure (recorder, FailureKind::notAnswering, 20000);
          EXPECT_EQ (recorder.failure->step, UpdateStep::checking);

          // Thirty tries, about 200 ms apart, and nothing after them.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
          // Half a second covers two more 200 ms intervals, long enough for a further try to show
          // in the count.
          recorder.runFor (500);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
      },
      Flash::untouched },

    { "CheckAnsweredAfterItsResend",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 }); },
      [] (SessionRecorder& recorder)
      {
          // The bootloader is busy for a moment after it starts, and answers both checks.
          updateAndFinish (recorder);
          // The first answer takes 250 ms and the resend comes after about 200 ms, so the second
          // check is out before the first is answered. The second answer must not start another
          // erase.
          EXPECT_EQ (QuellonSim::device (0).answersSent (checkCommand), 2);
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "CheckAnswerArrivesWhileProgramming",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (300, programCommand, checkCommand)); },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          // One erase and the plain count of 13386 show that the late check answer neither
          // restarted the pass nor caused a repeat.
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "ProgramAnswerBeforeAnyCheckAnswer",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (1, checkCommand, programCommand)); },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "RefusesWritesWhileBusy",
      [] (auto& config)
      {
          // The 250 ms delay below outlasts the resend interval of about 200 ms, so the repeated
          // check meets a unit that is still busy.
          config.devices[0].refuseWritesWhileBusy = true;
          config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 });
      },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_GE (QuellonSim::device (0).writesRejected(), 1); // the resend of the check
      },
      Flash::image },

    { "ProgramAnswerLost",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, 100, programCommand }); },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387); // one resent
      },
      Flash::image },

    { "ProgramAnswerWithBadCrc",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::corruptAnswer, 50, programCommand }); },
      [] (SessionRecorder& recorder)
      {
          updateAndFinish (recorder);
          // An answer that fails its CRC counts as no answer, so the command goes out once more.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "ProgramAnswerDuplicated",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::duplicateAnswer, 10, programCommand }); },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "ReplyWithUnknownCode",
      [] (auto& config)
      {
          FaultRule rule { FaultKind::unknownReplyCode, 20, programCommand };
          rule.replyCode = 0x06;
          config.devices[0].faults.push_back (rule);
      },
      [] (SessionRecorder& recorder)
      {
          // The stray reply answers nothing: the command is resent after its interval.
          updateAndFinish (recorder);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "StrayInputReports",
      [] (auto& config)
      { config.devices[0].strayReportsBeforeEachAnswer = 1; },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "UnpluggedWhileProgrammingThenPluggedBackIn",
      [] (auto& config)
      { config.devices[0].unplugAfterProgramCommands = 500; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          // Waits for both, so that the clock below starts once the unit is off the bus with its
          // 500 commands handled.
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
          // One erase for each session: the second starts the image over instead of going on at
          // command 501.
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 2);
      },
      Flash::image },

    { "LateOpenAfterTheSearchEnded",
      [] (auto& config)
      { config.devices[0].openDelayMs = 2500; }, // the first open, at 2 s, completes after the search's 4 s
      [] (SessionRecorder& recorder)
      {
          recorder.start (applicationOnly());
          expectFailure (recorder, FailureKind::notFound, 10000);

          // The session that gave up wrote nothing when its open came through.
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 0);

          updateAndFinish (recorder);
          // The count runs over both sessions, so 1 also shows that the late open of the first
          // added no request.
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
      },
      Flash::image },

    { "BootloaderBackAfter3500ms",
      [] (auto& config)
      { config.reappearMs = 3500; },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "BootloaderBackAfter8s",
      [] (auto& config)
      { config.reappearMs = 8000; },
      [] (SessionRecorder& recorder)
      { updateAndFinish (recorder); },
      Flash::image },

    { "BootloaderBackAfter14sThenANewSession",
      [] (auto& config)
      { config.reappearMs = 14000; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          expectFailure (recorder, FailureKind::notFound, 20000);
          EXPECT_EQ (recorder.failure->step, UpdateStep::waitingForBootloader);
          // The new session must not start until the unit is back, otherwise it could not go
          // straight to checking, as the step list below demands.
          ASSERT_TRUE (recorder.runUntil ([]
                                          { return QuellonSim::device (0).isInBootloader(); },
                                          5000));
          updateAndFinish (recorder);
          EXPECT_EQ (recorder.steps, fromTheBootloader);
      },
      Flash::image },

    { "AccessDeniedThenGranted",
      [] (auto& config)
      { config.devices[0].opens = false; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          expectFailure (recorder, FailureKind::accessDenied, 20000);
          EXPECT_FALSE (recorder.failure->unitTouched);

          // The owner installs the udev rule; no restart of the program is needed.
          QuellonSim::device (0).setOpens (true);
          updateAndFinish (recorder);
      },
      Flash::image },

    { "RestartReportNotTaken",
      [] (auto& config)
      { config.devices[0].writesFail = true; },
      [] (SessionRecorder& recorder)
      {
          recorder.start();
          expectFailure (recorder, FailureKind::switchRefused, 10000);
          EXPECT_FALSE (QuellonSim::device (0).isInBootloader());
      },
      Flash::untouched },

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
          // Held under the key the session derives for the same unit, so the session meets a taken
          // lock and ends as busy before it writes to the unit.
          auto other = UnitLock::tryAcquire (UpdateSession::lockKeyFor (units.front()));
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SessionCase. Without it a failing case is shown as raw bytes.
void PrintTo (const SessionCase& c, std::ostream* out)
{
    *out << c.name;
}

class SessionFaultTest : public ::testing::TestWithParam<SessionCase>
{
};
} // namespace

// Runs one case, then checks device 0 as the case's flash value asks. A fatal failure inside act
// does not end this body, so the flash checks still run.
TEST_P (SessionFaultTest, EndsAsExpectedWithTheFlashAsExpected)
{
    const auto& c = GetParam();

    auto config = quickDevice();
    c.arrange (config);

    SessionRecorder recorder (config);
    c.act (recorder);

    // NoDeviceAtAll leaves nothing to read, so device 0 must not be asked for.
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
        // Concerns the last session of the case, since each start forgets the one before.
        EXPECT_TRUE (recorder.finished);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole memory maps.
        EXPECT_TRUE (device.programmedBytes() == SessionRecorder::imageContents());
        EXPECT_EQ (device.norFaultCount(), 0u);
        EXPECT_GE (device.runCommands(), 1);
    }
}

// The case names become part of the test names, so they have to be unique within the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Faults, SessionFaultTest, ::testing::ValuesIn (sessionCases), [] (const auto& info)
                          { return std::string (info.param.name); });

namespace
{
// Builds an Intel HEX data record of the given length. bytes must lie between 0 and 255, as 256
// would need three hex digits in a two digit field.
std::string dataRecord (int bytes)
{
    // Zeros at address 0, with the checksum that makes the record add up.
    const auto sum = (juce::uint8) (0x100 - (bytes & 0xff));
    // For 16 bytes this gives :10, address 0000, type 00, 32 zero digits and the checksum f0, as
    // 0x100 - 0x10 = 0xf0. For 255 bytes the checksum is 01.
    return ":" + juce::String::toHexString (bytes).paddedLeft ('0', 2).toStdString() + "000000"
           + std::string ((size_t) bytes * 2, '0') + juce::String::toHexString (sum).paddedLeft ('0', 2).toStdString() + "\r\n";
}

// Type 04 sets the upper half of the address to 0x1D00, so data at 0000 lands at 0x1D000000. The
// checksum is 0x100 - (0x02 + 0x04 + 0x1D) = 0xDD.
const std::string addressRecord = ":020000041D00DD\r\n";
const std::string endOfFile = ":00000001FF\r\n";

struct ImageProblem
{
    const char* name;
    std::string image;
    int programCommandsAnswered;
};

// A command carries two records. The address record and the first data record fill the first
// command, which is answered; the third line is then the first slot of the second command and the
// fourth its second slot. With 255 byte records the first command already cannot be sent, so none
// is answered.
const ImageProblem imageProblems[] = {
    { "UnreadableLineInTheFirstSlot", addressRecord + dataRecord (16) + "not a record\r\n" + dataRecord (16) + endOfFile, 1 },
    { "UnreadableLineInTheSecondSlot", addressRecord + dataRecord (16) + dataRecord (16) + ":zz\r\n" + endOfFile, 1 },
    { "EmptyLineInTheSecondSlot", addressRecord + dataRecord (16) + dataRecord (16) + "\r\n" + endOfFile, 1 },
    { "RecordsTooLongForOneReport", addressRecord + dataRecord (255) + dataRecord (255) + endOfFile, 0 },
    { "NoRecordAtAll", "", 0 },
};

void PrintTo (const ImageProblem& problem, std::ostream* out)
{
    *out << problem.name;
}

class SessionImageProblem : public testing::TestWithParam<ImageProblem>
{
};
} // namespace

// Programming stops at a record it cannot send, in either slot of a command: the unit is never
// started on a half-written image, and the session ends as a failure the owner can retry.
TEST_P (SessionImageProblem, EndsThePassAsAFailure)
{
    const auto& problem = GetParam();
    auto config = quickDevice();
    config.devices[0].startInBootloader = true;

    SessionRecorder recorder (config);
    // Points at the bytes in the table row, which outlives the session.
    recorder.start ({}, { problem.image.data(), problem.image.size() });
    expectFailure (recorder, FailureKind::imageProblem, 20000);

    const auto device = QuellonSim::device (0);
    // One erase even for the empty image: the session erases before it finds that there is nothing
    // to program.
    EXPECT_EQ (device.eraseCount(), 1);
    EXPECT_EQ (device.programCommandsHandled(), problem.programCommandsAnswered);
    // The bad record was held back by the session, not sent and refused by the unit.
    EXPECT_EQ (device.rejectedCommands(), 0);
    EXPECT_EQ (device.runCommands(), 0);
    EXPECT_TRUE (device.isInBootloader());
}

INSTANTIATE_TEST_SUITE_P (Images, SessionImageProblem, testing::ValuesIn (imageProblems), [] (const auto& info)
                          { return std::string (info.param.name); });
