#include "UpdateDriver.h"

#include <gtest/gtest.h>

namespace
{
using QuellonSim::FaultKind;
using QuellonSim::FaultRule;

constexpr juce::uint8 checkCommand = 1, programCommand = 3;
const juce::String noResponse = "There was no response from device";

/** What the flash of the device that was updated must hold at the end. */
enum class Flash
{
    image, // exactly the image, nothing else, no NOR fault
    untouched, // nothing programmed
    noDevice
};

struct FaultCase
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    std::function<void (UpdateDriver&)> act; // from the welcome screen to the end of the case
    Flash flash;
};

QuellonSim::Config quickDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

void startAndFinish (UpdateDriver& driver)
{
    driver.clickActionButton();
    ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
    EXPECT_FALSE (driver.progressEverFell());
    EXPECT_EQ (driver.screen().progressValue.load(), 1.0);
}

/** The session failed: the problem screen, with its RETRY, and no bar. */
void expectRetryOffered (UpdateDriver& driver)
{
    EXPECT_EQ (driver.screen().getState(), MainComponent::connectionProblem);
    EXPECT_TRUE (driver.screen().getActionButton().isVisible());
    EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "RETRY");
    EXPECT_FALSE (driver.screen().getProgressBar().isVisible());
}

/** For the nth command with the given code, one more frame carrying only replyCode comes just before the answer. */
FaultRule extraReply (int nth, juce::uint8 commandCode, juce::uint8 replyCode)
{
    FaultRule rule { FaultKind::extraReply, nth, commandCode };
    rule.replyCode = replyCode;
    return rule;
}

const FaultCase faultCases[] = {
    { "NoDeviceAtAll",
      [] (auto& config)
      { config.devices.clear(); },
      [] (UpdateDriver& driver)
      {
          const auto start = juce::Time::getMillisecondCounterHiRes();
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::bootloaderInstructions, 10000));

          // Two seconds before the first look, then forty 50 ms ticks.
          EXPECT_NEAR (juce::Time::getMillisecondCounterHiRes() - start, 4000.0, 1000.0);
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");
      },
      Flash::noDevice },

    { "DeviceAlreadyInItsBootloader",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::bootloaderInstructions, 10000));
          EXPECT_TRUE (driver.screen().getScreenText().startsWith ("Quellon firmware update:"));

          driver.clickActionButton(); // NEXT
          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 4, 5, 3 }));
      },
      Flash::image },

    { "BootloaderNeverAppearsThenRetrySucceeds",
      [] (auto& config)
      { config.devices[0].reappearInBootloader = false; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectionProblem, 15000));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "RETRY");
          EXPECT_FALSE (driver.screen().getProgressBar().isVisible());

          // The owner plugs the device back in, this time in its bootloader.
          auto config = quickDevice();
          config.devices[0].startInBootloader = true;
          QuellonSim::reset (config);

          driver.screen().getActionButton().triggerClick(); // RETRY
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectingBootloader, 1000));
          EXPECT_EQ (driver.screen().progressValue.load(), -1.0);
          EXPECT_TRUE (driver.screen().getProgressBar().isVisible());
          EXPECT_EQ (driver.screen().getScreenText(), "Connecting...");

          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
      },
      Flash::image },

    { "DeviceNeverAnswersTheCheck",
      [] (auto& config)
      {
          for (int nth = 1; nth <= 30; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, nth, checkCommand });
      },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectionProblem, 20000));

          // Thirty tries, about 200 ms apart, then a way out.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
          EXPECT_TRUE (driver.linesShown().contains (noResponse));
          expectRetryOffered (driver);
          driver.runFor (500);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
      },
      Flash::untouched },

    { "CheckAnsweredAfterItsResend",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 }); },
      [] (UpdateDriver& driver)
      {
          // The bootloader is busy for a moment after it starts, and answers both checks.
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).answersSent (checkCommand), 2);
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "CheckAnswerArrivesWhileProgramming",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (300, programCommand, checkCommand)); },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 1);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "ProgramAnswerBeforeAnyCheckAnswer",
      [] (auto& config)
      { config.devices[0].faults.push_back (extraReply (1, checkCommand, programCommand)); },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13386);
      },
      Flash::image },

    { "DeviceRefusesWritesWhileBusy",
      [] (auto& config)
      {
          config.devices[0].refuseWritesWhileBusy = true;
          config.devices[0].faults.push_back (FaultRule { FaultKind::delayAnswer, 1, checkCommand, 250 });
      },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_GE (QuellonSim::device (0).writesRejected(), 1); // the resend of the check
      },
      Flash::image },

    { "ProgramAnswerLost",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, 100, programCommand }); },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387); // one resent
      },
      Flash::image },

    { "ProgramAnswerWithBadCrc",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::corruptAnswer, 50, programCommand }); },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "ProgramAnswerDuplicated",
      [] (auto& config)
      { config.devices[0].faults.push_back (FaultRule { FaultKind::duplicateAnswer, 10, programCommand }); },
      startAndFinish,
      Flash::image },

    { "ReplyWithUnknownCode",
      [] (auto& config)
      {
          FaultRule rule { FaultKind::unknownReplyCode, 20, programCommand };
          rule.replyCode = 0x06;
          config.devices[0].faults.push_back (rule);
      },
      [] (UpdateDriver& driver)
      {
          // The stray reply answers nothing: the command is resent after its interval.
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (programCommand), 13387);
      },
      Flash::image },

    { "StrayInputReports",
      [] (auto& config)
      { config.devices[0].strayReportsBeforeEachAnswer = 1; },
      startAndFinish,
      Flash::image },

    { "TwoDevicesTheFirstIsUpdated",
      [] (auto& config)
      { config.devices.push_back (QuellonSim::DeviceConfig {}); },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (QuellonSim::device (1).programmedByteCount(), 0u);
          EXPECT_FALSE (QuellonSim::device (1).isInBootloader());
      },
      Flash::image },

    { "UnpluggedWhileProgrammingThenPluggedBackIn",
      [] (auto& config)
      { config.devices[0].unplugAfterProgramCommands = 500; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return ! QuellonSim::device (0).isPresent() && QuellonSim::device (0).programCommandsHandled() == 500; },
                                        40000));
          const auto unplugged = juce::Time::getMillisecondCounterHiRes();
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectionProblem, 16000));
          EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - unplugged, 15500.0);
          expectRetryOffered (driver);
          EXPECT_EQ (QuellonSim::openHandleCount(), 0); // the dead session let the device go

          // The owner plugs it back in: it starts in its bootloader, half written.
          QuellonSim::device (0).plugIn (true);
          driver.screen().getActionButton().triggerClick(); // RETRY
          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
          EXPECT_EQ (QuellonSim::device (0).eraseCount(), 2);
      },
      Flash::image },

    { "LateOpenAfterTheCountdownThenNext",
      [] (auto& config)
      { config.devices[0].openDelayMs = 2500; }, // the first open, at 2 s, completes after the 4 s countdown
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::bootloaderInstructions, 10000));
          driver.runFor (1500);

          // The client that gave up wrote nothing when its open came through, and said nothing.
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 0);
          EXPECT_EQ (driver.screen().getState(), MainComponent::bootloaderInstructions);
          EXPECT_EQ (QuellonSim::openHandleCount(), 0);

          // NEXT switches the Quellon, which still runs its normal firmware, and updates it.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 4, 5, 3 }));
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
      },
      Flash::image },

    { "BootloaderBackAfter3500ms",
      [] (auto& config)
      { config.reappearMs = 3500; },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 5, 3 }));
      },
      Flash::image },

    { "BootloaderBackAfter8s",
      [] (auto& config)
      { config.reappearMs = 8000; },
      [] (UpdateDriver& driver)
      {
          startAndFinish (driver);
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 5, 3 }));
      },
      Flash::image },

    { "BootloaderBackAfter14sThenRetry",
      [] (auto& config)
      { config.reappearMs = 14000; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectionProblem, 20000));
          expectRetryOffered (driver);
          ASSERT_TRUE (driver.runUntil ([]
                                        { return QuellonSim::device (0).isInBootloader(); },
                                        5000));

          driver.screen().getActionButton().triggerClick(); // RETRY
          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 5, 6, 5, 3 }));
      },
      Flash::image },

    { "AccessDeniedThenGranted",
      [] (auto& config)
      { config.devices[0].opens = false; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::bootloaderInstructions, 10000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getAccessDeniedText (MainComponent::bootloaderInstructions));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");

          // NEXT before the owner has done anything: the same advice, with the button it now has.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::connectionProblem, 20000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getAccessDeniedText (MainComponent::connectionProblem));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "RETRY");

          // The owner runs the README's command; no restart of the program is needed.
          QuellonSim::device (0).setOpens (true);
          driver.screen().getActionButton().triggerClick(); // RETRY
          ASSERT_TRUE (driver.runUntilState (MainComponent::finished, 90000));
      },
      Flash::image },

    { "RestartReportNotTaken",
      [] (auto& config)
      { config.devices[0].writesFail = true; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::bootloaderInstructions, 10000));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");
          EXPECT_FALSE (QuellonSim::device (0).isInBootloader());
          driver.runFor (1500);
          EXPECT_EQ (driver.screen().getState(), MainComponent::bootloaderInstructions);
      },
      Flash::untouched },

    { "WindowClosedDuringABlockingWrite",
      [] (auto& config)
      { config.devices[0].writeBlockMs = 300; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return driver.screen().getState() == MainComponent::connectingBootloader
                                                 && driver.screen().progressValue.load() > 0.0; },
                                        30000));

          // The thread is waited for through its write, never killed, and the device is let go.
          EXPECT_LT (driver.closeScreenMs(), 1000.0);
          EXPECT_EQ (QuellonSim::openHandleCount(), 0);
          EXPECT_EQ (QuellonSim::invalidHandleUses(), 0);
      },
      Flash::noDevice },

    { "WindowClosedWhileProgramming",
      [] (auto&) {},
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return driver.screen().getState() == MainComponent::connectingBootloader
                                                 && driver.screen().progressValue.load() > 0.2; },
                                        30000));

          EXPECT_LT (driver.closeScreenMs(), 1000.0);
          EXPECT_EQ (QuellonSim::openHandleCount(), 0);
          EXPECT_GT (QuellonSim::device (0).programmedByteCount(), 0u);
      },
      Flash::noDevice },
};

void PrintTo (const FaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class FaultTest : public ::testing::TestWithParam<FaultCase>
{
};
} // namespace

TEST_P (FaultTest, ScreenAndFlashEndAsExpected)
{
    const auto& fault = GetParam();

    auto config = quickDevice();
    fault.arrange (config);

    UpdateDriver driver (config);
    fault.act (driver);

    if (fault.flash == Flash::noDevice)
        return;

    auto device = QuellonSim::device (0);

    if (fault.flash == Flash::untouched)
    {
        EXPECT_EQ (device.programmedByteCount(), 0u);
    }
    else
    {
        EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "CLOSE");
        EXPECT_TRUE (device.programmedBytes() == UpdateDriver::imageContents());
        EXPECT_EQ (device.norFaultCount(), 0u);
        EXPECT_EQ (device.runCommands(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, FaultTest, ::testing::ValuesIn (faultCases), [] (const auto& info)
                          { return std::string (info.param.name); });
