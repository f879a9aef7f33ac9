// The window, driven through whole updates against the simulated Quellon on its real worker
// thread: the screen each way a session can end leaves, and what its button then does. What
// the session does on the bus in each of these cases is tested in virtual time, in
// tests/core/SessionFaultTests.cpp.

#include "UpdateDriver.h"
#include "core/UnitIdentity.h"
#include "core/UpdateSession.h"
#include "engine/UnitLock.h"
#include "support/SimulatedPlatforms.h"

#include <gtest/gtest.h>

#ifdef QUELLON_UPDATE_DEMO // built where the command line is
#include "cli/DemoProcess.h"
#endif

namespace
{
using QuellonSim::FaultKind;
using QuellonSim::FaultRule;
using State = MainComponent::ScreenState;

constexpr juce::uint8 checkCommand = 1;

/** The world a QUELLON_SIM text describes, as the demos read it. */
QuellonSim::Config world (const std::string& text)
{
    const auto reading = QuellonSim::SimWorldText::fromText (text);
    const auto* config = std::get_if<QuellonSim::Config> (&reading);
    EXPECT_NE (config, nullptr) << text;
    return config != nullptr ? *config : QuellonSim::Config {};
}

/** What the window says when several bootloaders wait and nothing tells which is the Quellon. */
juce::String severalBootloadersText()
{
    SessionFailure several;
    several.kind = FailureKind::severalBootloaders;
    return MainComponent::getFailureText (several, State::connectionProblem);
}

/** What the owner is left with: the state, the text to read, and the one button offered.
    The text is asked for when the case runs: the screen's texts are not made before main(). */
struct EndScreen
{
    State state;
    std::function<juce::String()> text;
    const char* button;
};

struct FaultCase
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    std::function<void (UpdateDriver&)> act; // from the welcome screen to the screen the case ends on
    EndScreen end;
};

QuellonSim::Config quickDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

EndScreen ownText (State state, const char* button)
{
    return { state, [state]
             { return MainComponent::getTextForState (state); },
             button };
}

const FaultCase faultCases[] = {
    { "NoDeviceAtAll",
      [] (auto& config)
      { config.devices.clear(); },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::bootloaderInstructions, 20000));
      },
      ownText (State::bootloaderInstructions, "NEXT") },

    { "DeviceAlreadyInItsBootloader",
      [] (auto& config)
      { config.devices[0].startInBootloader = true; },
      [] (UpdateDriver& driver)
      {
          // START looks for the Quellon running its firmware; NEXT finds it in its bootloader.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::bootloaderInstructions, 20000));
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::finished, 90000));
          EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 4, 5, 3 }));
      },
      ownText (State::finished, "CLOSE") },

    { "DeviceNeverAnswersTheCheck",
      [] (auto& config)
      {
          for (int nth = 1; nth <= 30; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, nth, checkCommand });
      },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::connectionProblem, 30000));
      },
      { State::connectionProblem, []
        { return juce::String ("There was no response from device"); },
        "RETRY" } },

    { "RunCommandLostEveryTime",
      [] (auto& config)
      { config = world ("erase=100 fault=garble:1:5 fault=garble:2:5 fault=garble:3:5 fault=garble:4:5 fault=garble:5:5 fault=garble:6:5 fault=garble:7:5"); },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::finished, 90000));
          EXPECT_TRUE (QuellonSim::device (0).isInBootloader());
      },
      { State::finished, []
        { return MainComponent::getTextForState (State::finished) + "\n\nIt did not restart by itself: switch\nthe Quellon off and on to start\nthe new firmware."; },
        "CLOSE" } },

    { "RetryAfterAFailureTakesNoBootloaderAtAGuess",
      [] (auto& config)
      {
          // Two bootloaders without a port that report one serial number: nothing tells them apart.
          config = world ("erase=100 units=2 location=no in-bootloader=yes bootloader-serial=other path-prefix=quellon-sim:retry-" + std::to_string (::getpid()) + "-hidraw");

          for (int nth = 1; nth <= 30; ++nth)
              config.devices[0].faults.push_back (FaultRule { FaultKind::dropAnswer, nth, checkCommand });
      },
      [] (UpdateDriver& driver)
      {
          // NEXT takes the first, which stops answering once checked: written to, and left.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::bootloaderInstructions, 20000));
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::connectionProblem, 30000));
          const auto commandsToTheFirst = QuellonSim::device (0).commandsReceived();
          EXPECT_GT (commandsToTheFirst, 0);

          // RETRY goes on with that one alone: either bootloader may be it, so neither is taken.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntil ([&]
                                        { return driver.screen().getScreenText() == severalBootloadersText(); },
                                        30000));
          EXPECT_EQ (QuellonSim::device (0).commandsReceived(), commandsToTheFirst);
          EXPECT_EQ (QuellonSim::device (1).commandsReceived(), 0);
      },
      { State::connectionProblem, &severalBootloadersText, "RETRY" } },

    { "AccessDenied",
      [] (auto& config)
      { config.devices[0].opens = false; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::bootloaderInstructions, 20000));
          EXPECT_EQ (driver.screen().getScreenText(), MainComponent::getAccessDeniedText (State::bootloaderInstructions));
          EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "NEXT");

          // NEXT before the owner has done anything: the same advice, with the button it now has.
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::connectionProblem, 30000));
      },
      { State::connectionProblem, []
        { return MainComponent::getAccessDeniedText (State::connectionProblem); },
        "RETRY" } },

    { "AnotherUpdaterHoldsTheQuellon",
      [] (auto&) {},
      [] (UpdateDriver& driver)
      {
          // The machine-wide lock itself, as another process would hold it.
          auto other = lockAsAnotherUpdater (UnitIdentity::keyOf (simulatedPlatform()->scan().at (0)));
          ASSERT_TRUE (std::holds_alternative<std::unique_ptr<UnitLock>> (other));

          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::connectionProblem, 20000));
      },
      { State::connectionProblem, &MainComponent::getBusyText, "RETRY" } },

    { "RestartReportNotTaken",
      [] (auto& config)
      { config.devices[0].writesFail = true; },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::bootloaderInstructions, 20000));
      },
      ownText (State::bootloaderInstructions, "NEXT") },

#ifdef QUELLON_UPDATE_DEMO
    { "AWindowAndAQuellonUpdateOnOneQuellon",
      [] (auto& config)
      { config.busName = "window-and-cli-" + std::to_string (::getpid()); },
      [] (UpdateDriver& driver)
      {
          driver.clickActionButton();
          ASSERT_TRUE (driver.runUntilState (State::connectingBootloader, 20000));

          // quellon-update started meanwhile on the same Quellon (its own copy of it, at the
          // same port) touches nothing and says so.
          const auto dump = juce::File::createTempFile ("dump");
          DemoProcess other (QUELLON_UPDATE_DEMO, {}, { { "QUELLON_SIM", "bus=window-and-cli-" + std::to_string (::getpid()) + " dump=" + dump.getFullPathName().toStdString() } });
          EXPECT_EQ (other.waitForExit (std::chrono::seconds (30)), 5) << other.err();
          EXPECT_EQ (dump.loadFileAsString(), "");
          dump.deleteFile();

          ASSERT_TRUE (driver.runUntilState (State::finished, 90000));
      },
      ownText (State::finished, "CLOSE") },
#endif
};

void PrintTo (const FaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class FaultTest : public ::testing::TestWithParam<FaultCase>
{
};

/** Closing the window in the middle of an update, once the bar has passed a point. */
struct CloseCase
{
    const char* name;
    std::function<void (QuellonSim::Config&)> arrange;
    double closedPastProgress;
};

const CloseCase closeCases[] = {
    { "DuringABlockingWrite", [] (auto& config)
      { config.devices[0].writeBlockMs = 300; },
      0.0 },
    { "WhileProgramming", [] (auto&) {}, 0.2 },
};

void PrintTo (const CloseCase& close, std::ostream* out)
{
    *out << close.name;
}

class WindowClosed : public ::testing::TestWithParam<CloseCase>
{
};
} // namespace

TEST_P (FaultTest, EndsOnItsScreen)
{
    const auto& fault = GetParam();

    auto config = quickDevice();
    fault.arrange (config);

    UpdateDriver driver (config);
    fault.act (driver);

    auto& screen = driver.screen();
    EXPECT_EQ (screen.getState(), fault.end.state);
    EXPECT_EQ (screen.getScreenText(), fault.end.text());
    EXPECT_EQ (driver.linesShown()[driver.linesShown().size() - 1], fault.end.text()); // the last text handed on
    EXPECT_TRUE (screen.getActionButton().isVisible());
    EXPECT_EQ (screen.getActionButton().getButtonText(), fault.end.button);
    EXPECT_FALSE (screen.getProgressBar().isVisible());
}

INSTANTIATE_TEST_SUITE_P (Faults, FaultTest, ::testing::ValuesIn (faultCases), [] (const auto& info)
                          { return std::string (info.param.name); });

// The worker thread is waited for through its write, never killed, and the device is let go.
// That the close stopped the session rather than waited for its end shows on the Quellon: it
// holds part of the image and was never told to start it.
TEST_P (WindowClosed, StopsTheSessionAndLetsTheDeviceGo)
{
    auto config = quickDevice();
    GetParam().arrange (config);

    UpdateDriver driver (config);
    driver.clickActionButton();
    ASSERT_TRUE (driver.runUntil ([&]
                                  { return driver.screen().getState() == State::connectingBootloader
                                           && driver.screen().progressValue.load() > GetParam().closedPastProgress; },
                                  30000));

    driver.closeScreen();

    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
    EXPECT_EQ (QuellonSim::invalidHandleUses(), 0);

    const auto device = QuellonSim::device (0);
    EXPECT_GT (device.programmedByteCount(), 0u);
    EXPECT_LT (device.programmedByteCount(), UpdateDriver::imageContents().size());
    EXPECT_EQ (device.runCommands(), 0);
}

INSTANTIATE_TEST_SUITE_P (MidUpdate, WindowClosed, ::testing::ValuesIn (closeCases), [] (const auto& info)
                          { return std::string (info.param.name); });
