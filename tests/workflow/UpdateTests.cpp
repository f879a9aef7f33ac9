#include "UpdateDriver.h"

#include <gtest/gtest.h>

namespace
{
QuellonSim::Config oneDevice()
{
    QuellonSim::Config config;
    config.eraseMs = 100;
    return config;
}

const juce::String upToDate = "Your Vantorel Quellon is up-to-date!\nAll you need is to close update app and to turn on Quellon.";
} // namespace

// What the session sends the Quellon is tested in virtual time (SessionFaultTests); here, what
// the owner sees of a whole update from START, on the real worker thread.
TEST (Update, ShowsEachStepAndEndsUpToDate)
{
    UpdateDriver driver (oneDevice());

    driver.clickActionButton(); // START
    ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::finished, 60000));

    EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 5, 3 }));

    const juce::StringArray expectedLines { "Connecting...", "Satring bootloader...", "Connecting...", "Checking device...", "Erasing...", "Programming...", upToDate };
    EXPECT_EQ (driver.linesShown(), expectedLines);

    EXPECT_FALSE (driver.progressEverFell());
    EXPECT_EQ (driver.screen().progressValue.load(), 1.0);

    EXPECT_TRUE (driver.screen().getActionButton().isVisible());
    EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "CLOSE");
    EXPECT_FALSE (driver.screen().getProgressBar().isVisible());

    // The bootloader client was deleted with its success: nothing holds the device now.
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}

TEST (Update, StartCannotBeClickedTwice)
{
    UpdateDriver driver (oneDevice());
    driver.clickActionButton();
    EXPECT_FALSE (driver.screen().getActionButton().isVisible());

    driver.screen().getActionButton().triggerClick(); // a second START, on the hidden button: no second session
    ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectingBootloader, 6000));
    EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
}
