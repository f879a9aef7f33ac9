#include "UpdateDriver.h"
#include "device/QuellonScanner.h"
#include "device/UnitIdentity.h"
#include "device/UnitLock.h"
#include "device/UpdateSession.h"

#include <gtest/gtest.h>

#ifdef QUELLON_UPDATE_DEMO // built where the command line is
#include "cli/DemoProcess.h"
#endif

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

/** The session failed: the problem screen, with its RETRY, and no bar. */
void expectRetryOffered (UpdateDriver& driver)
{
    EXPECT_EQ (driver.screen().getState(), MainComponent::ScreenState::connectionProblem);
    EXPECT_TRUE (driver.screen().getActionButton().isVisible());
    EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "RETRY");
    EXPECT_FALSE (driver.screen().getProgressBar().isVisible());
}

const FaultCase faultCases[] = {
    { "NoDeviceAtAll",
      [] (auto& config)
      { config.devices.clear(); },
      [] (UpdateDriver& driver)
      {
          const auto start = juce::Time::getMillisecondCounterHiRes();
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::bootloaderInstructions, 10000));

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
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::bootloaderInstructions, 10000));
          EXPECT_TRUE (driver.screen().getScreenText().startsWith ("Quellon firmware update:"));

          driver.clickActionButton(); // NEXT
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::finished, 90000));
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 4, 5, 3 }));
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
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectionProblem, 20000));

          // Thirty tries, about 200 ms apart, then a way out.
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
          EXPECT_TRUE (driver.linesShown().contains (noResponse));
          EXPECT_EQ (driver.screen().getScreenText(), noResponse); // the text left to read
          expectRetryOffered (driver);
          driver.runFor (500);
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (checkCommand), 30);
      },
      Flash::untouched },

    { "AccessDeniedThenGranted",
      [] (auto& config)
      { config.devices[0].opens = false; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::bootloaderInstructions, 10000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getAccessDeniedText (MainComponent::ScreenState::bootloaderInstructions));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");

          // NEXT before the owner has done anything: the same advice, with the button it now has.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectionProblem, 20000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getAccessDeniedText (MainComponent::ScreenState::connectionProblem));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "RETRY");
      },
      Flash::untouched },

    { "AnotherUpdaterHoldsTheQuellon",
      [] (auto&) {},
      [] (UpdateDriver& driver)
      {
          auto other = UnitLock::tryAcquire (UnitIdentity::keyOf (QuellonScanner::enumerate().at (0)));
          ASSERT_NE (other, nullptr);

          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectionProblem, 10000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getBusyText());
          expectRetryOffered (driver);
          EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 0);
      },
      Flash::untouched },

    { "RestartReportNotTaken",
      [] (auto& config)
      { config.devices[0].writesFail = true; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::bootloaderInstructions, 10000));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");
          EXPECT_FALSE (QuellonSim::device (0).isInBootloader());
          driver.runFor (1500);
          EXPECT_EQ (driver.screen().getState(), MainComponent::ScreenState::bootloaderInstructions);
      },
      Flash::untouched },

#ifdef QUELLON_UPDATE_DEMO
    { "AWindowAndAQuellonUpdateOnOneQuellon",
      [] (auto& config)
      { config.busName = "window-and-cli-" + std::to_string (::getpid()); },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectingBootloader, 10000));

          // quellon-update started meanwhile on the same Quellon (its own copy of it, at the
          // same port) touches nothing and says so.
          const auto dump = juce::File::createTempFile ("dump");
          DemoProcess other (QUELLON_UPDATE_DEMO, {}, { { "QUELLON_SIM_BUS", "window-and-cli-" + std::to_string (::getpid()) }, { "QUELLON_SIM_DUMP", dump.getFullPathName().toStdString() } });
          EXPECT_EQ (other.waitForExit (std::chrono::seconds (30)), 5) << other.err();
          EXPECT_EQ (dump.loadFileAsString(), "");
          dump.deleteFile();

          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::finished, 90000));
      },
      Flash::image },
#endif

    { "ASpareBootloaderEnumeratedFirstIsLeftAlone",
      [] (auto& config)
      {
          config.devices[0].startInBootloader = true;
          config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::other;
          config.devices.push_back (config.devices[0]);
          config.devices[1].startInBootloader = false;
      },
      [] (UpdateDriver& driver)
      {
          // The window restarts the Quellon running its firmware, and programs that one.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::finished, 90000));
          EXPECT_TRUE (QuellonSim::device (1).programmedBytes() == UpdateDriver::imageContents());
          EXPECT_EQ (QuellonSim::device (0).commandsReceived (1), 0);
      },
      Flash::untouched },

    { "WindowClosedDuringABlockingWrite",
      [] (auto& config)
      { config.devices[0].writeBlockMs = 300; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return driver.screen().getState() == MainComponent::ScreenState::connectingBootloader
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
                                        { return driver.screen().getState() == MainComponent::ScreenState::connectingBootloader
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
