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

TEST (Update, ProgramsTheWholeImageAndRestartsTheDevice)
{
    UpdateDriver driver (oneDevice());
    auto device = QuellonSim::device (0);

    driver.clickActionButton(); // START
    ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::finished, 60000));

    EXPECT_EQ (driver.statesSeen(), (std::vector<int> { 1, 2, 5, 3 }));

    const juce::StringArray expectedLines { "Connecting...", "Satring bootloader...", "Connecting...", "Checking device...", "Erasing...", "Programming...", upToDate };
    EXPECT_EQ (driver.linesShown(), expectedLines);

    EXPECT_FALSE (driver.progressEverFell());
    EXPECT_EQ (driver.screen().progressValue.load(), 1.0);

    EXPECT_EQ (device.enterBootloaderRequests(), 1);
    EXPECT_EQ (device.commandsReceived (1), 1);
    EXPECT_EQ (device.eraseCount(), 1);
    EXPECT_EQ (device.commandsReceived (3), 13386);
    EXPECT_EQ (device.runCommands(), 1);

    // Byte for byte, at every address the image names, and nowhere else.
    EXPECT_EQ (device.programmedByteCount(), 423024u);
    EXPECT_TRUE (device.programmedBytes() == UpdateDriver::imageContents());
    EXPECT_EQ (device.norFaultCount(), 0u);
    EXPECT_EQ (device.outOfFlashBytes(), 0u);
    EXPECT_EQ (device.writesRejected(), 0); // every report went out whole: the device takes no other

    EXPECT_TRUE (driver.screen().getActionButton().isVisible());
    EXPECT_EQ (driver.screen().getActionButton().getButtonText(), "CLOSE");
    EXPECT_FALSE (driver.screen().getProgressBar().isVisible());

    // The bootloader client was deleted with its success: nothing holds the device now.
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}

TEST (Update, SendsTheEnterBootloaderReportOnce)
{
    UpdateDriver driver (oneDevice());
    driver.clickActionButton();
    ASSERT_TRUE (driver.runUntilState (MainComponent::ScreenState::connectingBootloader, 6000));

    std::vector<uint8_t> expected (65, 0x00);
    expected[1] = 0xdd;
    EXPECT_EQ (QuellonSim::device (0).lastApplicationWrite(), expected);
    EXPECT_EQ (QuellonSim::device (0).enterBootloaderRequests(), 1);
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
