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

bool showsLine (UpdateDriver& driver, const juce::String& line)
{
    return driver.screen().getScreenText() == line;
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
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return showsLine (driver, noResponse); },
                                        20000));

          // Thirty tries, about 200 ms apart; then the screen stays as it is.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
          driver.runFor (500);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
          EXPECT_EQ (driver.screen().getState(), MainComponent::connectingBootloader);
          EXPECT_FALSE (driver.screen().getActionButton().isVisible());
      },
      Flash::untouched },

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

    { "UnpluggedWhileProgramming",
      [] (auto& config)
      { config.devices[0].unplugAfterProgramCommands = 500; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return showsLine (driver, noResponse); },
                                        40000));
          EXPECT_EQ (driver.screen().getState(), MainComponent::connectingBootloader);

          // The window still closes at once, and the device is let go.
          EXPECT_LT (driver.closeScreenMs(), 1000.0);
          EXPECT_EQ (QuellonSim::openHandleCount(), 0);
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
