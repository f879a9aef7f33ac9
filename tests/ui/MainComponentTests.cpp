/*
 * Holds the updater's window to its expected size, layout, words and pixels. Each window is built
 * over the simulated platform, put into a state with setState where the one it starts in will not
 * do, and then judged both by its getters and by a snapshot of what it draws. The expected words
 * stand in tables, one row to a state or a failure, and are compared exactly, line breaks
 * included. The failure texts come from a static function, so they need no window.
 */
#include "support/SimulatedPlatforms.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
// The three steps that the welcome, bootloaderInstructions and connectionProblem texts share; each
// adds its own fourth. It has to stay above screenCases, whose initialisers read it: objects in
// one source file are initialised in the order they are defined.
const juce::String steps = "1. Turn on Vantorel Quellon.\n"
                           "2. Connect Vantorel Quellon\nto the computer with the USB cable.\n"
                           "3. Be sure that you have only one Quellon\nconnected to the computer.\n";

// What one state must show. The first three members are checked through the window's getters, the
// two flags through pixels as well.
struct ScreenCase
{
    MainComponent::ScreenState state;
    juce::String text;
    juce::String caption; // empty: the action button is hidden
    // True for connectingBootloader alone: connectingFirmware says "Connecting..." too, but
    // without the bar.
    bool showsBar;
    // False only for blank, which leaves the background picture undarkened.
    bool drawsPanel;
};

const ScreenCase screenCases[] = {
    { MainComponent::ScreenState::blank, "", "", false, false },
    { MainComponent::ScreenState::welcome, "Welcome to the Vantorel Quellon firmware updater. \nPlease follow instrucions bellow:\n\n" + steps + "4. Click \"START\" button.\n", "START", false, true },
    { MainComponent::ScreenState::connectingFirmware, "Connecting...", "", false, true },
    { MainComponent::ScreenState::finished, "Your Vantorel Quellon is up-to-date!\nAll you need is to close update app and to turn on Quellon.", "CLOSE", false, true },
    { MainComponent::ScreenState::bootloaderInstructions, "Quellon firmware update:\nPlease follow instrucions bellow:\n\n" + steps + "4. Click \"NEXT\" button.\n", "NEXT", false, true },
    { MainComponent::ScreenState::connectingBootloader, "Connecting...", "", true, true },
    { MainComponent::ScreenState::connectionProblem, "There is problem with connection:\nPlease try again to follow instrucions below:\n\n" + steps + "4. Click \"NEXT\" button.\n", "RETRY", false, true },
};

// At scale 1 a pixel of the image has the same coordinates as a point in the window, which is what
// lets the probes below be given in window coordinates.
juce::Image render (MainComponent& screen)
{
    return screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);
}

// An exact match, with no tolerance, so it suits only flat faces and not the blended edges of
// text.
bool isGrey (juce::Colour c, juce::uint8 level)
{
    return c.getRed() == level && c.getGreen() == level && c.getBlue() == level;
}

// Pixels in the panel's lower left corner, clear of the text, the buttons and the bar.
const juce::Point<int> panelProbe { 60, 365 };
// Three pixels in from the action button's top left corner at (225, 358), away from its caption in
// the middle.
const juce::Point<int> actionButtonProbe { 228, 361 };
// The same three pixels in, from the changelog button's corner at (450, 358).
const juce::Point<int> changelogButtonProbe { 453, 361 };
// One pixel in from the bar's left edge at 60 and half-way down it: the bar runs from 280 to 305.
const juce::Point<int> progressBarProbe { 61, 292 };
} // namespace

TEST (MainComponent, TakesItsSizeFromTheBackgroundPicture)
{
    MainComponent screen (simulatedPlatform);
    EXPECT_EQ (screen.getWidth(), 600);
    EXPECT_EQ (screen.getHeight(), 400);
    // Nothing has called setState yet: the window starts in welcome by itself, and
    // DrawsWhiteTextOnlyInsideThePanel relies on that.
    EXPECT_EQ (screen.getState(), MainComponent::ScreenState::welcome);
}

TEST (MainComponent, LaysOutItsChildrenToThePixel)
{
    MainComponent screen (simulatedPlatform);
    // Centred in the 600 pixel width: 225 + 150 / 2 = 300.
    EXPECT_EQ (screen.getActionButton().getBounds(), juce::Rectangle<int> (225, 358, 150, 30));
    // On the action button's row, ending at 450 + 125 = 575, which leaves 25 pixels to the
    // window's right edge.
    EXPECT_EQ (screen.getChangelogButton().getBounds(), juce::Rectangle<int> (450, 358, 125, 30));
    EXPECT_EQ (screen.getProgressBar().getBounds(), juce::Rectangle<int> (60, 280, 475, 25));
    EXPECT_EQ (screen.getChangelogButton().getButtonText(), "SHOW CHANGELOG");

    // The panel's text for screen readers lies over the text, behind everything else.
    EXPECT_EQ (screen.getPanelText().getBounds(), juce::Rectangle<int> (50, 150, 500, 205));

    // Back to front: the panel's text, action button, SHOW CHANGELOG, progress bar.
    ASSERT_EQ (screen.getNumChildComponents(), 4);
    // The order matters because the areas overlap: the bar (60 to 535 across, 280 to 305 down)
    // lies wholly within the panel's text (50 to 550, 150 to 355), so it has to be in front.
    EXPECT_EQ (screen.getChildComponent (0), &screen.getPanelText());
    EXPECT_EQ (screen.getChildComponent (1), &screen.getActionButton());
    EXPECT_EQ (screen.getChildComponent (2), &screen.getChangelogButton());
    EXPECT_EQ (screen.getChildComponent (3), &screen.getProgressBar());
}

TEST (MainComponent, ShowsEachStateAsDrawn)
{
    // The blank state draws no panel, so its snapshot gives the bare picture that the panel's
    // darkening is measured against.
    MainComponent blankScreen (simulatedPlatform);
    blankScreen.setState (MainComponent::ScreenState::blank);
    const auto withoutPanel = render (blankScreen);

    for (const auto& expected : screenCases)
    {
        SCOPED_TRACE ("state " + std::to_string ((int) expected.state));

        // A new window for each row, so that nothing left by the state before can make a row pass
        // or fail.
        MainComponent screen (simulatedPlatform);
        screen.setState (expected.state);

        EXPECT_EQ (screen.getState(), expected.state);
        EXPECT_EQ (screen.getScreenText(), expected.text);
        EXPECT_EQ (screen.getActionButton().isVisible(), expected.caption.isNotEmpty());
        EXPECT_TRUE (screen.getChangelogButton().isVisible());
        EXPECT_EQ (screen.getProgressBar().isVisible(), expected.showsBar);

        // A hidden button's caption is left unchecked, as the owner cannot see it.
        if (expected.caption.isNotEmpty())
        {
            EXPECT_EQ (screen.getActionButton().getButtonText(), expected.caption);
        }

        const auto image = render (screen);

        // The panel is black at 60 % over the picture: what shows through is 40 % of it.
        const auto under = withoutPanel.getPixelAt (panelProbe.x, panelProbe.y);
        const auto seen = image.getPixelAt (panelProbe.x, panelProbe.y);
        // A red of 100 in the bare picture must come out as 40 under the panel, and stay 100 in
        // the blank state. The tolerance of 2 below takes up rounding in the blending.
        const int expectedRed = expected.drawsPanel ? juce::roundToInt (under.getRed() * 0.4f) : under.getRed();
        EXPECT_NEAR (seen.getRed(), expectedRed, 2);

        // A flat button face is 0xff333333 in its normal state.
        EXPECT_EQ (isGrey (image.getPixelAt (actionButtonProbe.x, actionButtonProbe.y), 0x33), expected.caption.isNotEmpty());
        EXPECT_TRUE (isGrey (image.getPixelAt (changelogButtonProbe.x, changelogButtonProbe.y), 0x33));

        const auto barPixel = image.getPixelAt (progressBarProbe.x, progressBarProbe.y);
        // Either grey counts as the bar. Comparing with showsBar works both ways: where the bar is
        // hidden, neither grey may be found at this point.
        EXPECT_EQ (isGrey (barPixel, 0x55) || isGrey (barPixel, 0x80), expected.showsBar);
    }
}

TEST (MainComponent, DrawsWhiteTextOnlyInsideThePanel)
{
    MainComponent screen (simulatedPlatform);
    const auto image = render (screen);

    // Counts the pixels whose brightness is above 0.9. JUCE takes brightness from the strongest
    // channel, so that channel must be at least 230 of 255, and a strong colour counts as well as
    // white.
    auto brightPixelsIn = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                    ++count;

        return count;
    };

    // These counts are lower bounds, well short of exact, so small differences in how a font is
    // drawn do not matter. This area is the panel text's own bounds and ends at 355, above the
    // buttons.
    EXPECT_GT (brightPixelsIn ({ 50, 150, 500, 205 }), 500); // the welcome text
    EXPECT_GT (brightPixelsIn ({ 50, 125, 500, 25 }), 100); // the heading
    EXPECT_GT (brightPixelsIn ({ 50, 20, 500, 100 }), 1000); // the logo
}

TEST (MainComponent, EnteringTheBootloaderStateShowsTheBusyBar)
{
    MainComponent screen (simulatedPlatform);
    // Checked first, so that the -1 at the end is known to come from the change of state.
    EXPECT_DOUBLE_EQ (screen.progressValue.load(), 0.5);

    screen.setState (MainComponent::ScreenState::bootloaderInstructions);
    screen.setState (MainComponent::ScreenState::connectingBootloader);
    // JUCE's progress bar takes a value outside 0 to 1 as progress of unknown length and shows
    // itself as busy.
    EXPECT_DOUBLE_EQ (screen.progressValue.load(), -1.0);
}

// The product's own words for each way a session fails, in place of the state's text; none
// where the state's text says it.
TEST (MainComponent, TellsEachFailureInItsOwnWords)
{
    using State = MainComponent::ScreenState;

    // Builds a failure with only its kind and, if given, its step; the rows that need more fill it
    // in on top.
    auto failure = [] (FailureKind kind, std::optional<UpdateStep> step = {})
    {
        SessionFailure failed;
        failed.kind = kind;
        failed.step = step;
        return failed;
    };

    auto cannotLock = failure (FailureKind::cannotLock);
    // The braces in the folder's name are deliberate: the expected text holds "{where}" unchanged,
    // so a name that looks like a placeholder must come through as it is.
    cannotLock.lockProblem = LockResults::CannotLock { "/run/lock/{where}", "Read-only file system" };

#if JUCE_LINUX
    const auto accessDenied = [] (const char* button)
    {
        // Starting from a juce::String makes each + join text; two bare literals could not be
        // added.
        return juce::String ("The Quellon is connected, but Linux does not\nlet the updater use it. Run this once in a\nterminal, in the updater's folder:\n\n")
               + "sudo packaging/linux/install-udev-rule.sh\n\nThen click \"" + button + "\".";
    };
#else
    const auto accessDenied = [] (const char* button)
    {
        return juce::String ("The Quellon is connected, but this computer\ndoes not let you use it. Ask the computer's\nadministrator, or sign in as a user who may,\nthen click \"")
               + button + "\".";
    };
#endif

    // The system's own words, where it gave a reason.
    const auto saying = [] (SessionFailure failed, const char* reason)
    {
        // The failure was passed by value, so the reason goes into a copy and the one handed in
        // stays as it was.
        failed.systemReason = reason;
        return failed;
    };

    const struct
    {
        SessionFailure failure;
        // Decides which button the words name: inUse says "NEXT" in bootloaderInstructions and
        // "RETRY" in connectionProblem.
        State shownIn;
        // Empty where the state's own text is to stay. That holds for switchRefused even when the
        // system gave a reason, and for notFound at either step.
        juce::String text;
    } cases[] = {
        { failure (FailureKind::notFound, UpdateStep::enteringBootloader), State::bootloaderInstructions, "" },
        { failure (FailureKind::notFound, UpdateStep::waitingForBootloader), State::connectionProblem, "" },
        { failure (FailureKind::accessDenied), State::bootloaderInstructions, accessDenied ("NEXT") },
        { failure (FailureKind::accessDenied), State::connectionProblem, accessDenied ("RETRY") },
        { failure (FailureKind::busy), State::connectionProblem, "Another updater is working on this Quellon\n(a second window, or quellon-update).\nWait until it has finished,\nthen click \"RETRY\"." },
        { failure (FailureKind::switchRefused), State::bootloaderInstructions, "" },
        { failure (FailureKind::notAnswering), State::connectionProblem, "There was no response from device" },
        { failure (FailureKind::gone), State::connectionProblem, "" },
        { failure (FailureKind::imageProblem), State::connectionProblem, "Not a valid hex file." },
        { failure (FailureKind::interrupted), State::connectionProblem, "" },
        { failure (FailureKind::inUse), State::bootloaderInstructions, "The Quellon is connected, but another program\nis using it. Close that program,\nthen click \"NEXT\"." },
        { failure (FailureKind::inUse), State::connectionProblem, "The Quellon is connected, but another program\nis using it. Close that program,\nthen click \"RETRY\"." },
        { failure (FailureKind::notReady), State::connectionProblem, "The Quellon is connected, but the computer\nis still setting it up. Wait a moment,\nthen click \"RETRY\"." },
        { saying (failure (FailureKind::openFailed), "Input/output error"), State::connectionProblem, "The Quellon is connected, but the computer\ncould not open it:\nInput/output error\n\nUnplug it, plug it in again,\nthen click \"RETRY\"." },
        { saying (failure (FailureKind::switchRefused), "Broken pipe"), State::bootloaderInstructions, "" },
        { failure (FailureKind::writesTimedOut), State::connectionProblem, "The Quellon did not take what the updater\nsent it in time. Plug it straight into the\ncomputer, not through a hub,\nthen click \"RETRY\"." },
        { saying (failure (FailureKind::writesFailed), "Broken pipe"), State::connectionProblem, "The computer could not send the update\nto the Quellon:\nBroken pipe\n\nCheck its cable, then click \"RETRY\"." },
        { saying (failure (FailureKind::readsFailed), "Protocol error"), State::connectionProblem, "The computer could not read what\nthe Quellon answered:\nProtocol error\n\nCheck its cable, then click \"RETRY\"." },
        { cannotLock, State::connectionProblem, "This computer does not let the updater\nlock the Quellon: its lock folder\n/run/lock/{where}\ncannot be used (Read-only file system).\n\nAsk the computer's administrator to make\nthat folder writable for you,\nthen click \"RETRY\"." },
        { failure (FailureKind::severalBootloaders), State::connectionProblem, "More than one Quellon waits in its\nbootloader, and nothing tells which one\nis being updated. Leave connected only\nthe Quellon you are updating,\nthen click \"RETRY\"." },
    };

    for (const auto& expected : cases)
    {
        // The number is the failure's kind alone, so rows of one kind, such as the two for
        // accessDenied, share it; the differing texts tell them apart.
        SCOPED_TRACE ("failure " + std::to_string ((int) expected.failure.kind));
        EXPECT_EQ (MainComponent::getFailureText (expected.failure, expected.shownIn), expected.text);
    }
}
