/*
 * Opens the changelog from a main screen shown in a host window, then checks its place, its
 * contents and the ways it closes. The button handler is called directly to open it, so the window
 * is there at once, whereas a triggered click needs the message loop to run. Closing can delete
 * the window, so tests that look at it afterwards hold it by a SafePointer.
 */
#include "support/SimulatedPlatforms.h"
#include "ui/ChangelogWindow.h"
#include "ui/MainComponent.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
// The argument is a length of time, not a moment, whatever the JUCE call's name suggests.
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct ChangelogTest : public ::testing::Test
{
    ChangelogTest()
    {
        // The screen is a member of this fixture, so the host must not own it and delete it a
        // second time.
        host.setContentNonOwned (&screen, true);
        host.centreWithSize (screen.getWidth(), screen.getHeight());
        host.setVisible (true);
    }

    ~ChangelogTest() override
    {
        // Removes a window that a test left open, while the screen still exists. After a close the
        // pointer is null, and deleting null does nothing.
        delete screen.getChangelogWindow();
    }

    void openChangelog()
    {
        screen.buttonClicked (&screen.getChangelogButton());
    }

    // Declared before the host, so the host is destroyed first and does not outlive its content.
    MainComponent screen { simulatedPlatform };
    juce::DocumentWindow host { "host", juce::Colours::black, juce::DocumentWindow::closeButton, true };
};
} // namespace

TEST_F (ChangelogTest, OpensOneWindowAtATimeCentredOnTheScreen)
{
    openChangelog();
    auto* first = screen.getChangelogWindow();
    ASSERT_NE (first, nullptr);

    openChangelog();
    EXPECT_EQ (screen.getChangelogWindow(), first);

    EXPECT_EQ (first->getName(), "Changelog");
    EXPECT_EQ (first->getWidth(), 500);
    EXPECT_EQ (first->getHeight(), 350);
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_FALSE (first->isResizable());
    EXPECT_EQ (first->getBounds().getCentre(), screen.getScreenBounds().getCentre());

    // The pointer in first is stale from here on, so the window is reached through the screen
    // again.
    first->closeButtonPressed();
    EXPECT_EQ (screen.getChangelogWindow(), nullptr);

    openChangelog();
    EXPECT_NE (screen.getChangelogWindow(), nullptr);
    EXPECT_EQ (screen.getChangelogWindow()->getBounds().getCentre(), screen.getScreenBounds().getCentre());
}

TEST_F (ChangelogTest, OnlyABareEscapeClosesIt)
{
    openChangelog();
    // Becomes null when the window is deleted, so it can still be tested after the key that closes
    // it.
    juce::Component::SafePointer<ChangelogWindow> window (screen.getChangelogWindow());

    // With a modifier held, Escape must be passed on as unused and leave the window open.
    for (auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, modifier, 0)));
        EXPECT_NE (window.getComponent(), nullptr);
    }

    EXPECT_FALSE (window->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (ChangelogTest, CloseButtonClosesThroughTheWindowPeer)
{
    openChangelog();
    juce::Component::SafePointer<ChangelogWindow> window (screen.getChangelogWindow());

    // The click is only posted here; it is handled when the loop below runs.
    window->getContent().getCloseButton().triggerClick();
    runMessageLoopFor (100);

    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (ChangelogTest, ShowsTheChangelogReadOnly)
{
    openChangelog();
    auto& content = screen.getChangelogWindow()->getContent();
    auto& editor = content.getEditor();

    // The editor keeps line breaks as its own newlines; the single version line is all there is.
    EXPECT_EQ (editor.getText().trimEnd(), juce::String (">> firmware version 0.53 - 12/10/2026"));
    // The version line has 37 characters, and the newline after it makes 38.
    EXPECT_EQ (editor.getTotalNumChars(), 38);
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_FALSE (editor.isCaretVisible());
    EXPECT_TRUE (editor.isMultiLine());

    // Leaves a margin of 10 pixels on each side of the 500-pixel width.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (10, 10, 480, 270));
    EXPECT_EQ (content.getCloseButton().getBounds(), juce::Rectangle<int> (170, 300, 150, 30));
    EXPECT_EQ (content.getCloseButton().getButtonText(), "Close");
}

TEST (ChangelogComponent, CloseDoesNothingOffTheDesktop)
{
    // Has no window around it, so the click finds nothing to close. Getting through the loop
    // without a crash is the whole test.
    ChangelogComponent content;
    EXPECT_EQ (content.getWidth(), 100);
    content.getCloseButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    SUCCEED();
}
