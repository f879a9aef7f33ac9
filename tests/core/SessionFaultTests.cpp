#include "VirtualWorld.h"
#include "core/QuellonReports.h"

#include <BinaryData.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

namespace
{
using QuellonSim::FaultKind;
using QuellonSim::FaultRule;
using namespace std::chrono_literals;

constexpr uint8_t checkCommand = 1, programCommand = 3, runCommand = 5;

/** What the flash of device 0 must hold at the end. */
enum class Flash
{
    image, // exactly the image, nothing else, no NOR fault, and it was told to run
    untouched, // nothing programmed
    partlyWritten // left as the case says, checked there
};

/** One case's world, and the session it started last. */
struct CaseWorld
{
    explicit CaseWorld (const QuellonSim::Config& config) : world (config) {}

    void start (const UnitChoice& choice = {}, BootloaderExchange::Image image = {})
    {
        session = &world.startSession (choice, image);
    }

    VirtualWorld world;
    VirtualSession* session = nullptr;
};

struct SessionCase
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    std::function<void (CaseWorld&)> act; // from a fresh bus to the end of the case
    Flash flash;
};

const std::map<uint32_t, uint8_t>& imageContents()
{
    static const auto contents = QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return contents;
}

QuellonSim::Config quickDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

/** As quellon-update chooses the one unit it found running its firmware: by its port, or by its
    path where the port cannot be told. */
UnitChoice asTheCommandLineChooses (VirtualWorld& world, int unit)
{
    auto choice = UnitChoice::of (world.seen (unit));
    choice.lookFor = 2000ms;
    return choice;
}

/** Two copies chose the unit from one scan. The second starts a second after the first: its
    first look falls in the restart's gap and its search ends before the bootloader is back, so
    it never sees the unit itself. The unit is busy with the first, not gone. */
void secondUpdaterLooksDuringTheRestart (CaseWorld& run)
{
    const auto choice = asTheCommandLineChooses (run.world, 0);
    run.start (choice);
    auto& updater = *run.session;

    auto& second = run.world.startSession (choice, {}, 1000ms);
    ASSERT_TRUE (run.world.runUntilEnded (second, 20s));
    ASSERT_TRUE (second.failure.has_value());
    EXPECT_EQ (second.failure->kind, FailureKind::busy);
    EXPECT_LT (*second.endedAt, 10000ms); // before the bootloader came back
    EXPECT_TRUE (second.unitsWritten.empty());

    ASSERT_TRUE (run.world.runUntilEnded (updater, 90s));
    EXPECT_TRUE (updater.finished);
}

UnitChoice applicationOnly()
{
    UnitChoice choice;
    choice.modes = UnitChoice::Modes::applicationOnly;
    choice.lookFor = 2000ms;
    return choice;
}

void updateAndFinish (CaseWorld& run, const UnitChoice& choice = {})
{
    run.start (choice);
    ASSERT_TRUE (run.world.runUntilEnded (*run.session, 90s));
    const auto& session = *run.session;
    ASSERT_FALSE (session.failure.has_value()) << "failed with kind " << (int) session.failure->kind;
    EXPECT_TRUE (session.finished);
    EXPECT_FALSE (session.progressFell);
    EXPECT_EQ (session.lastProgress.fraction, 1.0);
}

void expectFailure (CaseWorld& run, FailureKind kind, std::chrono::milliseconds within)
{
    ASSERT_TRUE (run.world.runUntilEnded (*run.session, within));
    const auto& session = *run.session;
    ASSERT_TRUE (session.failure.has_value());
    EXPECT_EQ (session.failure->kind, kind);
    EXPECT_FALSE (session.finished);
    EXPECT_EQ (run.world.openHandleCount(), 0); // the failed session let the device go
}

FaultRule extraReply (int nth, uint8_t commandCode, uint8_t replyCode)
{
    FaultRule rule { FaultKind::extraReply, nth, commandCode };
    rule.replyCode = replyCode;
    return rule;
}

const std::vector<UpdateStep> fromTheFirmware { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader, UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };
const std::vector<UpdateStep> fromTheBootloader { UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming, UpdateStep::startingFirmware };

const SessionCase sessionCases[] = {
    { "FromItsFirmware",
      [] (auto&) {},
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.session->steps, fromTheFirmware);
          const auto device = run.world.unit (0);
          EXPECT_EQ (device.enterBootloaderRequests(), 1);
          std::vector<uint8_t> enterBootloaderReport (QuellonReports::outputReportLength, 0x00);
          enterBootloaderReport[1] = QuellonReports::enterBootloaderRequest;
          EXPECT_EQ (device.lastApplicationWrite(), enterBootloaderReport);
          EXPECT_EQ (device.commandsReceived (checkCommand), 1);
          EXPECT_EQ (device.eraseCount(), 1);
          EXPECT_EQ (device.commandsReceived (programCommand), 13386);
          EXPECT_EQ (device.runCommands(), 1);
          EXPECT_EQ (device.writesRejected(), 0); // every report went out whole: the device takes no other
          EXPECT_EQ (device.outOfFlashBytes(), 0u);
          ASSERT_EQ (run.session->unitsFound.size(), 2u); // running its firmware, then in its bootloader
          EXPECT_FALSE (run.session->unitsFound[0].inBootloader);
          EXPECT_TRUE (run.session->unitsFound[1].inBootloader);
      },
      Flash::image },

    { "StartSeenWhenTheFirmwareComesBack",
      [] (auto&) {},
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          const auto* started = std::get_if<FirmwareStarts::Started> (&*run.session->start);
          ASSERT_NE (started, nullptr);
          ASSERT_TRUE (started->firmware.has_value()) << "the unit came back within the watch";
          EXPECT_FALSE (started->firmware->inBootloader);
          EXPECT_EQ (started->firmware->location, run.world.unit (0).location());
          EXPECT_EQ (started->firmware->releaseNumber, 0x0102);
      },
      Flash::image },

    { "RunCommandLostOnTheCableIsSentAgain",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::garbleCommand, 1, runCommand }); },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_TRUE (std::holds_alternative<FirmwareStarts::Started> (*run.session->start));
          EXPECT_EQ (run.world.unit (0).commandsWritten (runCommand), 2);
          EXPECT_EQ (run.world.unit (0).runCommands(), 1);
      },
      Flash::image },

    { "BootloaderThatNeverLeavesIsProgrammedButNotStarted",
      [] (auto& config)
      {
          for (int nth = 1; nth <= 10; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::garbleCommand, nth, runCommand });
      },
      [] (CaseWorld& run)
      {
          run.start();
          ASSERT_TRUE (run.world.runUntilEnded (*run.session, 90s));
          ASSERT_TRUE (run.session->finished);
          EXPECT_TRUE (std::holds_alternative<FirmwareStarts::NotStarted> (*run.session->start));

          // Told about once a second for the watch's five seconds, then given up.
          const auto device = run.world.unit (0);
          EXPECT_TRUE (device.programmedBytes() == imageContents());
          EXPECT_TRUE (device.isInBootloader());
          EXPECT_EQ (device.runCommands(), 0);
          EXPECT_GE (device.commandsWritten (runCommand), 5);
          EXPECT_LE (device.commandsWritten (runCommand), 6);
          EXPECT_EQ (run.world.openHandleCount(), 0);
          EXPECT_EQ (run.world.heldLockCount(), 0u);
      },
      Flash::partlyWritten },

    { "SeveralBootloadersWithoutAPortWhereAnEarlierAttemptLeftOne",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].reportsLocation = false;
          config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other;
          config.devices.push_back (config.devices[0]);
      },
      [] (CaseWorld& run)
      {
          // RETRY after an attempt that wrote to one of them: taking either would be a guess.
          UnitChoice retry;
          retry.writtenBefore = run.world.seen (1);
          retry.lookFor = 2000ms;
          run.start (retry);
          expectFailure (run, FailureKind::severalBootloaders, 10000ms);
          EXPECT_TRUE (run.session->unitsWritten.empty());

          // With the other one unplugged, as the owner is told, the one left is taken.
          run.world.unit (0).unplug();
          updateAndFinish (run, retry);
          EXPECT_EQ (run.session->unitsWritten, std::set<int> { 1 });
          EXPECT_TRUE (run.world.unit (1).programmedBytes() == imageContents());
      },
      Flash::untouched },

    { "ARetryWaitsForTheUnitAtThePortItLeft",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true; // a spare
          config.devices.push_back (config.devices[0]);
      },
      [] (CaseWorld& run)
      {
          // The owner's unit, left half-written, is not plugged back in yet: the spare is not it.
          UnitChoice retry;
          retry.writtenBefore = run.world.seen (1);
          retry.lookFor = 2000ms;
          run.world.unit (1).unplug();
          run.start (retry);
          expectFailure (run, FailureKind::notFound, 10000ms);
          EXPECT_TRUE (run.session->unitsWritten.empty());

          run.world.unit (1).plugIn (true);
          updateAndFinish (run, retry);
          EXPECT_EQ (run.session->unitsWritten, std::set<int> { 1 });
      },
      Flash::untouched },

    { "ARetryTakesTheOneUnitPluggedBackIntoAnotherPort",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].usbPort = "1-7";
      },
      [] (CaseWorld& run)
      {
          // Left half-written at 1-1 (the world's own port for it is 1-7): only it is on the bus.
          UnitChoice retry;
          retry.writtenBefore = run.world.seen (0);
          retry.writtenBefore->location = "elsewhere/1-1";
          updateAndFinish (run, retry);
      },
      Flash::image },

    { "ALockFolderThatCannotBeUsedWhileAskingWhetherTheUnitIsHeld",
      [] (auto& config)
      { config.devices.clear(); },
      [] (CaseWorld& run)
      {
          // The unit its owner chose is not there; only its lock could tell busy from gone.
          UnitChoice chosen;
          chosen.location = "sim-elsewhere/1-1";
          chosen.lookFor = 2000ms;
          run.world.refuseEveryLock ({ "/run/lock", "Read-only file system" });
          run.start (chosen);
          expectFailure (run, FailureKind::cannotLock, 10000ms);
          ASSERT_TRUE (run.session->failure->lockProblem.has_value());
          EXPECT_EQ (run.session->failure->lockProblem->reason, "Read-only file system");
      },
      Flash::untouched },

    { "AReseatedUnitKnownByItsSerialNumberIsNotTakenForTheOneRestarting",
      [] (auto& config)
      {
          config.reappearMs = 3000;
          config.devices[0].reportsLocation = false;
          config.devices.push_back (config.devices[0]);
          config.devices[1].startInBootloader = true; // re-seated, half written, while unit 0 restarts
          config.devices[1].appearAfterMs = 3500;
      },
      [] (CaseWorld& run)
      {
          // A bench knows unit 1 by the serial number its firmware reported before.
          auto choice = applicationOnly();
          choice.path = run.world.seen (0).path;
          choice.othersSerialNumbers = { "QSIM1001" };
          updateAndFinish (run, choice);
          EXPECT_EQ (run.session->unitsWritten, std::set<int> { 0 });
          EXPECT_EQ (run.world.unit (1).commandsReceived (checkCommand), 0);
      },
      Flash::image },

    { "BootloaderReportsNoSerialNumber",
      [] (auto& config)
      { config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::none; },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "BootloaderReportsASerialNumberOfItsOwn",
      [] (auto& config)
      { config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other; },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "ASpareUnitWaitsInItsBootloaderEnumeratedFirst",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true; // the spare, left by an interrupted update
          config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other;
          config.devices.push_back (config.devices[0]);
          config.devices[1].startInBootloader = false;
      },
      [] (CaseWorld& run)
      {
          // START in the window: the unit running its firmware is switched and followed.
          updateAndFinish (run, applicationOnly());
          const auto updated = run.world.unit (1);
          EXPECT_TRUE (updated.programmedBytes() == imageContents());
          EXPECT_EQ (updated.runCommands(), 1);
          EXPECT_EQ (run.world.unit (0).commandsReceived (checkCommand), 0);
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
      [] (CaseWorld& run)
      {
          // Nothing tells the two bootloaders apart but that one of them was there before.
          updateAndFinish (run, applicationOnly());
          EXPECT_TRUE (run.world.unit (1).programmedBytes() == imageContents());
          EXPECT_EQ (run.world.unit (0).commandsReceived (checkCommand), 0);
      },
      Flash::untouched },

    { "NoDeviceAtAll",
      [] (auto& config)
      { config.devices.clear(); },
      [] (CaseWorld& run)
      {
          run.start (applicationOnly());
          expectFailure (run, FailureKind::notFound, 10000ms);

          // Two seconds before the first look, then two seconds of looking.
          EXPECT_EQ (*run.session->endedAt, 4000ms);
          EXPECT_FALSE (run.session->failure->unitTouched);
      },
      Flash::untouched },

    { "AlreadyInItsBootloader",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.session->steps, fromTheBootloader);
          EXPECT_EQ (run.world.unit (0).runCommands(), 1);
      },
      Flash::image },

    { "BootloaderNeverAppearsThenANewSessionSucceeds",
      [] (auto& config)
      { config.devices[0].reappearInBootloader = false; },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::notFound, 16000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::waitingForBootloader);
          EXPECT_TRUE (run.session->failure->unitInBootloader);

          // The owner plugs the device back in, this time in its bootloader.
          auto config = quickDevice();
          config.devices[0].startInBootloader = true;
          run.world.reset (config);
          updateAndFinish (run);
      },
      Flash::image },

    { "NeverAnswersTheCheck",
      [] (auto& config)
      {
          for (int nth = 1; nth <= 30; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, nth, checkCommand });
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::notAnswering, 20000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::checking);

          // Thirty tries, about 200 ms apart, and nothing after them.
          EXPECT_EQ (run.world.unit (0).commandsReceived (checkCommand), 30);
          run.world.runFor (500ms);
          EXPECT_EQ (run.world.unit (0).commandsReceived (checkCommand), 30);
      },
      Flash::untouched },

    { "CheckAnsweredAfterItsResend",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 }); },
      [] (CaseWorld& run)
      {
          // The bootloader is busy for a moment after it starts, and answers both checks.
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).answersSent (checkCommand), 2);
          EXPECT_EQ (run.world.unit (0).eraseCount(), 1);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "CheckAnswerArrivesWhileProgramming",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (300, programCommand, checkCommand)); },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).eraseCount(), 1);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "ProgramAnswerBeforeAnyCheckAnswer",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (1, checkCommand, programCommand)); },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "RefusesWritesWhileBusy",
      [] (auto& config)
      {
          config.devices[0].refuseWritesWhileBusy = true;
          config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 });
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_GE (run.world.unit (0).writesRejected(), 1); // the resend of the check
      },
      Flash::image },

    { "LosesCommandsWhileBusyAndAnswersAResentProgramCommandTwice",
      [] (auto& config)
      {
          // The fourth program command is answered just as its resend goes out, and the unit,
          // idle again, carries the copy out too; the next command's answer is late, so the
          // copy's answer comes first. It must not pass for that answer: the command after it,
          // written while the unit was busy, would be lost.
          config.programMs = 1;
          config.devices[0].dropCommandsWhileBusy = true;
          config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 4, programCommand, 4999 });
          config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 6, programCommand, 200 });
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).answersSent (programCommand), run.world.unit (0).programCommandsHandled());
      },
      Flash::image },

    { "ProgramAnswerLost",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, 100, programCommand }); },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13387); // one resent
      },
      Flash::image },

    { "ProgramAnswerWithBadCrc",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::corruptAnswer, 50, programCommand }); },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "ProgramAnswerDuplicated",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::duplicateAnswer, 10, programCommand }); },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "ReplyWithUnknownCode",
      [] (auto& config)
      {
          FaultRule rule { FaultKind::unknownReplyCode, 20, programCommand };
          rule.replyCode = 0x06;
          config.devices[0].faults.push_back (rule);
      },
      [] (CaseWorld& run)
      {
          // The stray reply answers nothing: the command is resent after its interval.
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "StrayInputReports",
      [] (auto& config)
      { config.devices[0].strayReportsBeforeEachAnswer = 1; },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "UnpluggedWhileProgrammingThenPluggedBackIn",
      [] (auto& config)
      { config.devices[0].unplugAfterProgramCommands = 500; },
      [] (CaseWorld& run)
      {
          run.start();
          ASSERT_TRUE (run.world.runUntil ([&]
                                           { return ! run.world.unit (0).isPresent() && run.world.unit (0).programCommandsHandled() == 500; },
                                           40000ms));
          const auto unplugged = run.world.now();
          expectFailure (run, FailureKind::gone, 16000ms);
          // The first read or write the system says has gone ends it.
          EXPECT_LE (*run.session->endedAt - unplugged, 10ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::programming);

          // The owner plugs it back in: it starts in its bootloader, half written.
          run.world.unit (0).plugIn (true);
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).eraseCount(), 2);
      },
      Flash::image },

    { "FourUnitsWithoutPortsTakeTurnsToRestartButNotToProgram",
      [] (auto& config)
      {
          config.devices.resize (4);

          for (auto& unit : config.devices)
              unit.reportsLocation = false;
      },
      [] (CaseWorld& run)
      {
          // As --all starts them: at once, each session after the unit under its path.
          std::vector<const VirtualSession*> sessions;

          for (int index = 0; index < 4; ++index)
          {
              UnitChoice choice;
              choice.path = "quellon-sim:hidraw" + std::to_string (index);
              choice.lookFor = 5000ms;
              run.start (choice);
              sessions.push_back (run.session);
          }

          ASSERT_TRUE (run.world.runUntilAllEnded (180s));
          auto firstEnd = *sessions[0]->endedAt, lastEnd = firstEnd;

          for (int index = 0; index < 4; ++index)
          {
              const auto& session = *sessions[(size_t) index];
              EXPECT_TRUE (session.finished) << index << " failed with kind " << (int) session.failure.value_or (SessionFailure {}).kind;
              EXPECT_EQ (session.unitsWritten, (std::set<int> { index }));
              EXPECT_TRUE (run.world.unit (index).programmedBytes() == imageContents()) << index;
              firstEnd = std::min (firstEnd, *session.endedAt);
              lastEnd = std::max (lastEnd, *session.endedAt);
          }

          // One after the other, the last would end a whole programming after the first.
          EXPECT_LT (lastEnd - firstEnd, firstEnd / 2);
      },
      Flash::image },

    { "ATurnHeldTooLongByAnotherUpdaterIsBusy",
      [] (auto& config)
      { config.devices[0].reportsLocation = false; },
      [] (CaseWorld& run)
      {
          // Another updater holds the restart turn of units without a port, and never lets go.
          UnitChoice elsewhere;
          elsewhere.path = "no such path";
          run.start (elsewhere);
          ASSERT_TRUE (std::holds_alternative<LockResults::Taken> (run.world.takeLock ("usb:unknown-port", run.session->number)));

          run.start();
          expectFailure (run, FailureKind::busy, UpdateSession::turnWaitTime + 20s);
          EXPECT_GE (*run.session->endedAt, UpdateSession::turnWaitTime); // it waited its turn
          EXPECT_FALSE (run.session->failure->unitTouched);
          EXPECT_TRUE (run.session->unitsWritten.empty());
      },
      Flash::untouched },

    { "NoLockCanBeMadeOnThisComputer",
      [] (auto& config)
      { config.devices[0].reportsLocation = false; }, // one that would wait for its turn
      [] (CaseWorld& run)
      {
          run.world.refuseEveryLock ({ "/run/lock", "Read-only file system" });
          run.start();
          expectFailure (run, FailureKind::cannotLock, UpdateSession::turnWaitTime);

          // At its first look, with the system's reason, and nothing written.
          EXPECT_EQ (*run.session->endedAt, UpdateSession::settleTime);
          ASSERT_TRUE (run.session->failure->lockProblem.has_value());
          EXPECT_EQ (run.session->failure->lockProblem->folder, "/run/lock");
          EXPECT_EQ (run.session->failure->lockProblem->reason, "Read-only file system");
          EXPECT_FALSE (run.session->failure->unitTouched);
          EXPECT_TRUE (run.session->unitsWritten.empty());
          EXPECT_EQ (run.world.unit (0).enterBootloaderRequests(), 0);
      },
      Flash::untouched },

    { "OpenThatEndsAfterTheSearchTime",
      [] (auto& config)
      { config.devices[0].openDelayMs = 2500; }, // the first open, at 2 s, completes after the search's 4 s
      [] (CaseWorld& run)
      {
          // Found by a look made in time, the unit is updated, not said to have gone.
          updateAndFinish (run, applicationOnly());
          EXPECT_EQ (run.world.unit (0).enterBootloaderRequests(), 1);
      },
      Flash::image },

    { "BootloaderBackAfter3500ms",
      [] (auto& config)
      { config.reappearMs = 3500; },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "BootloaderBackAfter8s",
      [] (auto& config)
      { config.reappearMs = 8000; },
      [] (CaseWorld& run)
      { updateAndFinish (run); },
      Flash::image },

    { "BootloaderBackAfter14sThenANewSession",
      [] (auto& config)
      { config.reappearMs = 14000; },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::notFound, 20000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::waitingForBootloader);
          ASSERT_TRUE (run.world.runUntil ([&]
                                           { return run.world.unit (0).isInBootloader(); },
                                           5000ms));
          updateAndFinish (run);
          EXPECT_EQ (run.session->steps, fromTheBootloader);
      },
      Flash::image },

    { "AccessDeniedThenGranted",
      [] (auto& config)
      { config.devices[0].opens = false; },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::accessDenied, 20000ms);
          EXPECT_FALSE (run.session->failure->unitTouched);
          EXPECT_FALSE (run.session->failure->systemReason.has_value());

          // The owner installs the udev rule; no restart of the program is needed.
          run.world.unit (0).setOpens (true);
          updateAndFinish (run);
      },
      Flash::image },

    { "InUseByAnotherProgramUntilItLetsGo",
      [] (auto& config)
      {
          config.devices[0].opens = false;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::inUse;
      },
      [] (CaseWorld& run)
      {
          run.start (applicationOnly());
          expectFailure (run, FailureKind::inUse, 10000ms);
          EXPECT_FALSE (run.session->failure->unitTouched);
          EXPECT_EQ (run.world.unit (0).enterBootloaderRequests(), 0);

          // The owner closes the other program.
          run.world.unit (0).setOpens (true);
          updateAndFinish (run);
      },
      Flash::image },

    { "NotReadyWhileTheSystemSetsItUp",
      [] (auto& config)
      {
          // As Windows installs the driver of a unit plugged in for the first time: the first
          // look, at 2 s, finds it not ready; it opens within the look time.
          config.devices[0].accessAfterMs = 3000;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::notReady;
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run, applicationOnly());
          EXPECT_EQ (run.session->steps, fromTheFirmware);
      },
      Flash::image },

    { "StillNotReadyWhenTheSearchEnds",
      [] (auto& config)
      {
          config.devices[0].opens = false;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::notReady;
      },
      [] (CaseWorld& run)
      {
          run.start (applicationOnly());
          expectFailure (run, FailureKind::notReady, 10000ms);
          EXPECT_EQ (*run.session->endedAt, 4000ms); // in its normal look time
          EXPECT_FALSE (run.session->failure->unitTouched);
      },
      Flash::untouched },

    { "LeavesBetweenTheScanAndEveryOpen",
      [] (auto& config)
      {
          // Still listed, its node opens as one whose unit has left.
          config.devices[0].opens = false;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::noSuchDevice;
      },
      [] (CaseWorld& run)
      {
          run.start (applicationOnly());
          expectFailure (run, FailureKind::notFound, 10000ms); // not a want of permission
          EXPECT_FALSE (run.session->failure->systemReason.has_value());
          EXPECT_EQ (run.world.heldLockCount(), 0u);
      },
      Flash::untouched },

    { "ItsBootloaderOpensAsGoneForAMomentAfterTheRestart",
      [] (auto& config)
      {
          // Back at 1.9 s, the bootloader opens only from 2.4 s: the look at 2 s finds it gone.
          config.reappearMs = 1900;
          config.devices[0].accessAfterMs = 500;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::noSuchDevice;
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.session->steps, fromTheFirmware);
      },
      Flash::image },

    { "OpenFailsForAReasonOfTheSystemsOwn",
      [] (auto& config)
      {
          config.devices[0].opens = false;
          config.devices[0].openRefusal = QuellonSim::OpenRefusal::failed;
      },
      [] (CaseWorld& run)
      {
          run.start (applicationOnly());
          expectFailure (run, FailureKind::openFailed, 10000ms);
          EXPECT_EQ (run.session->failure->systemReason, "Input/output error");
      },
      Flash::untouched },

    { "WritesTimeOutWhileProgramming",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].writesFail = true;
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::writesTimedOut, 20000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::checking);
          EXPECT_FALSE (run.session->failure->systemReason.has_value());
          EXPECT_EQ (run.world.unit (0).commandsReceived (checkCommand), 0);
      },
      Flash::untouched },

    // A unit still erasing reads nothing: the erase's resend waits in write, and goes out once
    // it reads again; after hidraw's five seconds the write times out and never reaches it.
    { "TheEraseResentToAUnitDeafForEightSecondsWaitsAndGoesOut",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].deafEraseMs = 8000;
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (BootloaderExchange::erase), 2);
      },
      Flash::image },

    { "TheEraseResentToAUnitDeafForFifteenSecondsTimesOutOnceThenGoesOut",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].deafEraseMs = 15000;
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (BootloaderExchange::erase), 2);
          EXPECT_EQ (run.world.unit (0).writesRejected(), 1);
      },
      Flash::image },

    { "WritesToAUnitDeafForThirtySecondsTimeOutAndSaySo",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].deafEraseMs = 30000;
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::writesTimedOut, 30000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::erasing);
          EXPECT_TRUE (run.session->failure->unitTouched);
      },
      Flash::untouched },

    // Windows' hidapi says such a write timed out after a second, yet the unit takes it later.
    { "TheEraseResentToADeafUnitThroughWindowsHidapiArrivesLate",
      [] (auto& config)
      {
          config.lateWrites = true;
          config.devices[0].startInBootloader = true;
          config.devices[0].deafEraseMs = 8000;
      },
      [] (CaseWorld& run)
      {
          updateAndFinish (run);
          EXPECT_EQ (run.world.unit (0).commandsReceived (BootloaderExchange::erase), 2);
      },
      Flash::image },

    { "WritesToAUnitDeafForThirtySecondsThroughWindowsHidapiTimeOutAndSaySo",
      [] (auto& config)
      {
          config.lateWrites = true;
          config.devices[0].startInBootloader = true;
          config.devices[0].deafEraseMs = 30000;
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::writesTimedOut, 30000ms);
          EXPECT_EQ (run.session->failure->step, UpdateStep::erasing);
      },
      Flash::untouched },

    { "WritesFailWhileProgramming",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].writesFail = true;
          config.devices[0].writeRefusal = QuellonSim::WriteRefusal::failed;
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::writesFailed, 20000ms);
          EXPECT_EQ (run.session->failure->systemReason, "Input/output error");
      },
      Flash::untouched },

    { "RestartReportFailsWithTheSystemsWords",
      [] (auto& config)
      {
          config.devices[0].writesFail = true;
          config.devices[0].writeRefusal = QuellonSim::WriteRefusal::failed;
      },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::switchRefused, 10000ms);
          EXPECT_EQ (run.session->failure->systemReason, "Input/output error");
          EXPECT_FALSE (run.world.unit (0).isInBootloader());
      },
      Flash::untouched },

    { "RestartReportNotTaken",
      [] (auto& config)
      { config.devices[0].writesFail = true; },
      [] (CaseWorld& run)
      {
          run.start();
          expectFailure (run, FailureKind::switchRefused, 10000ms);
          EXPECT_FALSE (run.world.unit (0).isInBootloader());
      },
      Flash::untouched },

    { "StoppedWhileProgrammingAfterTheAnswerOnItsWay",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (CaseWorld& run)
      {
          run.start();
          ASSERT_TRUE (run.world.runUntil ([&]
                                           { return run.session->lastProgress.framesConfirmed >= 200; },
                                           30000ms));
          run.session->requestStop();
          expectFailure (run, FailureKind::interrupted, 10000ms);
          EXPECT_TRUE (run.session->failure->unitInBootloader);

          // Every program command that went out was answered, and nothing went out after.
          const auto device = run.world.unit (0);
          EXPECT_EQ (device.answersSent (programCommand), device.commandsReceived (programCommand));
          EXPECT_EQ (device.runCommands(), 0);
      },
      Flash::partlyWritten },

    { "TwoUpdatersAtOnceOnAUnitWithoutAPort",
      [] (auto& config)
      {
          config.devices[0].reportsLocation = false;
          // Both see the unit at their first look, but the first to take it may open it only a
          // moment later: the other finds it held, and then sees it go as it restarts.
          config.devices[0].accessAfterMs = 2050;
      },
      [] (CaseWorld& run)
      {
          const auto choice = asTheCommandLineChooses (run.world, 0);
          run.start (choice);
          auto& updater = *run.session;
          run.start (choice);
          auto& second = *run.session;

          ASSERT_TRUE (run.world.runUntilAllEnded (90s));
          ASSERT_TRUE (second.failure.has_value());
          EXPECT_EQ (second.failure->kind, FailureKind::busy); // not "went away"
          EXPECT_FALSE (second.failure->unitTouched);
          EXPECT_TRUE (second.unitsWritten.empty());
          EXPECT_TRUE (updater.finished);
          run.session = &updater; // whose flash is checked
      },
      Flash::image },

    { "ASecondUpdaterLooksWhileTheBootloaderIsSlowToAppear",
      [] (auto& config)
      { config.reappearMs = 8000; }, // a loaded hub
      secondUpdaterLooksDuringTheRestart,
      Flash::image },

    { "ASecondUpdaterLooksWhileAUnitWithoutAPortRestarts",
      [] (auto& config)
      {
          config.devices[0].reportsLocation = false; // chosen by its path, which its bootloader does not have
          config.reappearMs = 8000;
      },
      secondUpdaterLooksDuringTheRestart,
      Flash::image },

    { "GoneForGoodWithItsPortNamed",
      [] (auto&) {},
      [] (CaseWorld& run)
      {
          // Unplugged before the first look: nobody holds its lock, and that lock is let go again.
          run.start (asTheCommandLineChooses (run.world, 0));
          run.world.unit (0).unplug();
          expectFailure (run, FailureKind::notFound, 10s);
          EXPECT_EQ (run.world.heldLockCount(), 0u);
      },
      Flash::untouched },

    { "AnotherSessionHoldsTheUnit",
      [] (auto&) {},
      [] (CaseWorld& run)
      {
          run.start();
          auto& first = *run.session;
          ASSERT_TRUE (run.world.runUntil ([&]
                                           { return ! first.unitsFound.empty(); },
                                           5s));

          // A second updater finds the unit taken, touches nothing and says so.
          run.start();
          ASSERT_TRUE (run.world.runUntilEnded (*run.session, 10s));
          ASSERT_TRUE (run.session->failure.has_value());
          EXPECT_EQ (run.session->failure->kind, FailureKind::busy);
          EXPECT_FALSE (run.session->failure->unitTouched);
          EXPECT_TRUE (run.session->unitsWritten.empty());

          ASSERT_TRUE (run.world.runUntilEnded (first, 90s));
          EXPECT_TRUE (first.finished);
          EXPECT_EQ (run.world.unit (0).enterBootloaderRequests(), 1);
          EXPECT_TRUE (run.world.getViolations().empty());

          // Once the other updater is done, the unit is free.
          updateAndFinish (run);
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

    CaseWorld run (config);
    c.act (run);

    // Every write of every session went to the unit it held.
    EXPECT_TRUE (run.world.getViolations().empty());

    if (run.world.unitCount() == 0)
        return;

    auto device = run.world.unit (0);

    if (c.flash == Flash::partlyWritten)
        return;

    if (c.flash == Flash::untouched)
    {
        EXPECT_EQ (device.programmedByteCount(), 0u);
    }
    else
    {
        EXPECT_TRUE (run.session->finished);
        EXPECT_TRUE (device.programmedBytes() == imageContents());
        EXPECT_EQ (device.norFaultCount(), 0u);
        EXPECT_GE (device.runCommands(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, SessionFaultTest, ::testing::ValuesIn (sessionCases), [] (const auto& info)
                          { return std::string (info.param.name); });

namespace
{
std::string dataRecord (int bytes)
{
    // Zeros at address 0, with the checksum that makes the record add up.
    const auto hexByte = [] (int value)
    {
        char text[3];
        std::snprintf (text, sizeof (text), "%02x", value & 0xff);
        return std::string (text);
    };

    return ":" + hexByte (bytes) + "000000" + std::string ((size_t) bytes * 2, '0') + hexByte (0x100 - (bytes & 0xff)) + "\r\n";
}

const std::string addressRecord = ":020000041D00DD\r\n";
const std::string endOfFile = ":00000001FF\r\n";

struct ImageProblem
{
    const char* name;
    std::string image;
    int programCommandsAnswered;
};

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

    CaseWorld run (config);
    run.start ({}, { problem.image.data(), problem.image.size() });
    expectFailure (run, FailureKind::imageProblem, 20000ms);

    const auto device = run.world.unit (0);
    EXPECT_EQ (device.eraseCount(), 1);
    EXPECT_EQ (device.programCommandsHandled(), problem.programCommandsAnswered);
    EXPECT_EQ (device.rejectedCommands(), 0);
    EXPECT_EQ (device.runCommands(), 0);
    EXPECT_TRUE (device.isInBootloader());
}

INSTANTIATE_TEST_SUITE_P (Images, SessionImageProblem, testing::ValuesIn (imageProblems), [] (const auto& info)
                          { return std::string (info.param.name); });

namespace
{
/** A session by hand, up to the report that restarts its unit: every scan finds the unit,
    every lock is taken, every open goes through, and that report's write ends as given. */
std::vector<SessionEvent> switchEndingAs (const WriteResult& written)
{
    FoundUnit unit;
    unit.path = "hidraw-by-hand";
    unit.location = "bus/1-1";
    UpdateSession session ({});
    session.start (0ms);
    session.timePassed (UpdateSession::settleTime);
    std::vector<SessionEvent> events;

    for (auto request = session.takeRequest(); request.has_value(); request = session.takeRequest())
    {
        if (std::holds_alternative<SessionRequests::ScanBus> (*request))
            session.busScanned ({ unit }, UpdateSession::settleTime);
        else if (std::holds_alternative<SessionRequests::LockUnit> (*request))
            session.lockFinished (LockResults::Taken {});
        else if (std::holds_alternative<SessionRequests::OpenDevice> (*request))
            session.openFinished (OpenResults::Opened {}, UpdateSession::settleTime);
        else if (std::holds_alternative<SessionRequests::WriteReport> (*request))
            session.writeFinished (written, UpdateSession::settleTime);
    }

    while (auto event = session.takeEvent())
        events.push_back (*event);

    return events;
}
} // namespace

// A unit that leaves the bus as its restart report goes out may have taken it: it is followed
// as a restarted unit, and only a report the system refused ends the session.
TEST (SessionSwitch, FollowsAUnitTheSystemSaysLeftAsItsRestartReportWentOut)
{
    const auto events = switchEndingAs (WriteResults::Gone {});
    ASSERT_FALSE (events.empty());
    const auto* step = std::get_if<StepStarted> (&events.back());
    ASSERT_NE (step, nullptr);
    EXPECT_EQ (step->step, UpdateStep::waitingForBootloader);

    const auto refused = switchEndingAs (WriteResults::TimedOut {});
    ASSERT_FALSE (refused.empty());
    const auto* failure = std::get_if<SessionFailure> (&refused.back());
    ASSERT_NE (failure, nullptr);
    EXPECT_EQ (failure->kind, FailureKind::switchRefused);
    EXPECT_FALSE (failure->systemReason.has_value());
}
