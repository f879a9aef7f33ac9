/*
 * Takes the application's main window through an update against a simulated Quellon, pressing its
 * button through the accessibility interface. At each stop the window's accessibility tree is
 * compared with one built from the screen's own components. Announcements go into a list instead
 * of to a screen reader, and their order is checked at the end. Progress depends on running the
 * message loop, so each wait does that. A separate test feeds ScreenAnnouncer bar values directly,
 * one turn of the loop at a time.
 */
#include "app/VTQuellonUpdaterApplication.h"
#include "sim/QuellonSim.h"
#include "support/MessageLoop.h"
#include "support/SimulatedPlatforms.h"
#include "ui/MainComponent.h"
#include "ui/ScreenAnnouncer.h"

#include <gtest/gtest.h>

namespace
{
using Role = juce::AccessibilityRole;

// Given to the window and expected back as its accessible title.
const juce::String windowTitle = "Vantorel Quellon firmware updater - version 0.53";

/** One element as a screen reader finds it. */
struct Element
{
    Role role;
    juce::String title;
    juce::String value;

    bool operator== (const Element& other) const { return role == other.role && title == other.title && value == other.value; }
};

// Lets GoogleTest show both lists readably when they differ; the role appears as its number.
void PrintTo (const Element& e, std::ostream* os)
{
    *os << "{ role " << (int) e.role << ", \"" << e.title << "\", \"" << e.value << "\" }";
}

// An element without a value interface gives an empty string, which is what expectedElements lists
// for the buttons.
juce::String valueOf (const juce::AccessibilityHandler& handler)
{
    if (auto* value = handler.getValueInterface())
        return value->getCurrentValueAsString();

    return {};
}

/** The main window on the desktop, as the app makes it, with the simulated Quellon behind it. */
struct AccessibleWindowTest : public ::testing::Test
{
    AccessibleWindowTest()
    {
        QuellonSim::Config config;
        config.eraseMs = 100;
        // The simulated units belong to the process, so they are reset before the window is made
        // and nothing carries over from an earlier test.
        QuellonSim::reset (config);

        window = std::make_unique<VTQuellonUpdaterApplication::MainWindow> (windowTitle, simulatedPlatform);
        screen = dynamic_cast<MainComponent*> (window->getContentComponent());
        // Set before the message loop first runs, so that the welcome text, which the first test
        // expects at the head of the list, is caught.
        screen->getScreenAnnouncer().setPoster ([this] (const juce::String& text)
                                                { announcements.add (text); });
    }

    ~AccessibleWindowTest() override
    {
        // Closed here by hand because the poster writes to announcements. Members are destroyed in
        // reverse order, so otherwise the list would be gone before the window.
        window.reset();
    }

    /** The elements inside the window, in the order a screen reader walks them. */
    std::vector<Element> windowElements()
    {
        std::vector<Element> elements;

        for (auto* child : window->getAccessibilityHandler()->getChildren())
            elements.push_back ({ child->getRole(), child->getTitle(), valueOf (*child) });

        return elements;
    }

    /** What the screen should show a screen reader in its current state. */
    std::vector<Element> expectedElements()
    {
        // Built from the live text, visibility and progress, so this shows that the tree agrees
        // with the components. What the button should say is pinned by the caption given to
        // expectTreeOfState.
        const auto text = screen->getScreenText();
        // The text counts as both title and value, and its element is expected in every state, the
        // blank one included.
        std::vector<Element> elements { { Role::staticText, text, text } };

        if (screen->getProgressBar().isVisible())
            elements.push_back ({ Role::progressBar, {}, juce::String (screen->progressValue.load()) });

        if (screen->getActionButton().isVisible())
            elements.push_back ({ Role::button, screen->getActionButton().getButtonText(), {} });

        elements.push_back ({ Role::button, "SHOW CHANGELOG", {} });
        return elements;
    }

    // An empty caption means that the action button must be hidden. A failed ASSERT in here leaves
    // only this method, and the calling test goes on.
    void expectTreeOfState (MainComponent::ScreenState state, const juce::String& caption)
    {
        SCOPED_TRACE ("state " + std::to_string ((int) state));
        ASSERT_EQ (screen->getState(), state);

        auto* windowHandler = window->getAccessibilityHandler();
        ASSERT_NE (windowHandler, nullptr);
        EXPECT_EQ (windowHandler->getRole(), Role::window);
        EXPECT_EQ (windowHandler->getTitle(), windowTitle);
        EXPECT_EQ (windowElements(), expectedElements());
        EXPECT_EQ (screen->getActionButton().isVisible(), caption.isNotEmpty());

        if (caption.isNotEmpty())
        {
            EXPECT_EQ (screen->getActionButton().getAccessibilityHandler()->getTitle(), caption);
        }
    }

    void pressActionButton()
    {
        // As a screen reader presses it.
        ASSERT_TRUE (screen->getActionButton().getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
        // The press takes effect through the message loop. Each state this is used in leads to one
        // without the button, so its disappearance shows that the press was handled. A timeout is
        // not reported here: the check that follows in the test fails instead.
        runUntil ([this]
                  { return ! screen->getActionButton().isVisible(); },
                  2000);
    }

    bool runUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return runMessageLoopUntil (condition, timeoutMs);
    }

    // Gives false if the time runs out first, so callers assert the result.
    bool runUntilState (MainComponent::ScreenState state, int timeoutMs)
    {
        return runUntil ([this, state]
                         { return screen->getState() == state; },
                         timeoutMs);
    }

    std::unique_ptr<VTQuellonUpdaterApplication::MainWindow> window;
    // Points into the window and must not be used once that is gone.
    MainComponent* screen = nullptr;
    juce::StringArray announcements;
};

// Progress is told from the state texts by the closing percent sign alone, and the order is kept.
juce::StringArray percentagesIn (const juce::StringArray& announcements)
{
    juce::StringArray percentages;

    for (const auto& text : announcements)
        if (text.endsWithChar ('%'))
            percentages.add (text);

    return percentages;
}
} // namespace

TEST_F (AccessibleWindowTest, ShowsEveryStateToAScreenReaderAndAnnouncesIt)
{
    // The Quellon is unplugged until the owner is asked to try again.
    auto device = QuellonSim::device (0);
    // Unplugged before START, so that the search for the firmware and then the one for the
    // bootloader both come to nothing and lead through the instructions to the connection problem.
    device.unplug();

    expectTreeOfState (MainComponent::ScreenState::welcome, "START");

    pressActionButton();
    expectTreeOfState (MainComponent::ScreenState::connectingFirmware, {});

    ASSERT_TRUE (runUntilState (MainComponent::ScreenState::bootloaderInstructions, 15000));
    expectTreeOfState (MainComponent::ScreenState::bootloaderInstructions, "NEXT");

    pressActionButton();
    expectTreeOfState (MainComponent::ScreenState::connectingBootloader, {});

    ASSERT_TRUE (runUntilState (MainComponent::ScreenState::connectionProblem, 15000));
    expectTreeOfState (MainComponent::ScreenState::connectionProblem, "RETRY");

    // Plugged in before RETRY is pressed, so that the new search has a unit to find.
    device.plugIn (false);
    pressActionButton();

    // Part-way through programming, the bar's value is the fraction sent.
    auto* barValue = screen->getProgressBar().getAccessibilityHandler()->getValueInterface();
    ASSERT_TRUE (runUntil ([&]
                           { return screen->progressValue.load() > 0.3; },
                           60000));
    // Programming has no state of its own: the screen stays in connectingBootloader, without a
    // button, while the bar moves.
    expectTreeOfState (MainComponent::ScreenState::connectingBootloader, {});
    EXPECT_DOUBLE_EQ (barValue->getCurrentValue(), screen->progressValue.load());
    EXPECT_EQ (barValue->getRange().getMinimumValue(), 0.0);
    EXPECT_EQ (barValue->getRange().getMaximumValue(), 1.0);

    ASSERT_TRUE (runUntilState (MainComponent::ScreenState::finished, 60000));
    // The announcement may come a turn of the loop after the state changes, so the loop gets up to
    // a second more. If it never comes, the comparison of the lists below fails.
    runUntil ([this]
              { return announcements.contains (MainComponent::getTextForState (MainComponent::ScreenState::finished)); },
              1000);
    expectTreeOfState (MainComponent::ScreenState::finished, "CLOSE");

    // Every state's text was announced, in the order the states came.
    juce::StringArray statesAnnounced;

    // Both connecting states share the text "Connecting...", so one announcement matches twice;
    // comparing with the last entry keeps it from being added twice. While the list is empty the
    // index is -1, for which StringArray gives an empty string.
    for (const auto& text : announcements)
        for (int state : { 1, 2, 3, 4, 5, 6 })
            if (text == MainComponent::getTextForState ((MainComponent::ScreenState) state) && statesAnnounced[statesAnnounced.size() - 1] != text)
                statesAnnounced.add (text);

    using S = MainComponent::ScreenState;
    // "Connecting..." is due three times: for the firmware, for the bootloader, and again after
    // RETRY.
    const juce::StringArray expectedStates { MainComponent::getTextForState (S::welcome), "Connecting...", MainComponent::getTextForState (S::bootloaderInstructions), "Connecting...", MainComponent::getTextForState (S::connectionProblem), "Connecting...", MainComponent::getTextForState (S::finished) };
    EXPECT_EQ (statesAnnounced, expectedStates);

    // The programming progress was announced in tenths, up to the whole. (Tenths passed within
    // one turn of a busy message loop are announced as one: the exact steps are the
    // ScreenAnnouncer test's.)
    const auto percentages = percentagesIn (announcements);
    // Asserted, since the last entry is read next.
    ASSERT_GE (percentages.size(), 2) << announcements.joinIntoString (" | ").toStdString();
    EXPECT_EQ (percentages[percentages.size() - 1], "100%");

    for (int i = 0; i < percentages.size(); ++i)
    {
        // Reads the leading digits, so "40%" gives 40. Each value must be above the one before and
        // the first above 0, so neither a repeat nor "0%" passes.
        const int percent = percentages[i].getIntValue();
        EXPECT_EQ (percent % 10, 0);
        EXPECT_GT (percent, i > 0 ? percentages[i - 1].getIntValue() : 0) << percentages.joinIntoString (" ").toStdString();
    }
}

TEST_F (AccessibleWindowTest, TheBlankScreenShowsNoTextAndNoActionButton)
{
    screen->setState (MainComponent::ScreenState::blank); // no click leads back to it
    expectTreeOfState (MainComponent::ScreenState::blank, {});
    EXPECT_EQ (screen->getPanelText().getText(), "");
}

//==============================================================================
TEST (ScreenAnnouncer, AnnouncesTheLastTextOfATurnThenEachNewTenthOfARun)
{
    // Lies outside the bar values used below, which are -1 and 0 to 1, so comparing doubles
    // exactly cannot confuse them.
    constexpr double text = -2.0; // stands for the panel's text "T" being shown

    struct Case
    {
        const char* name;
        std::vector<std::vector<double>> turns; // bar values (or text) within each turn of the message loop
        juce::StringArray expected;
    };

    // A value of -1 begins a run, and values before the first one are not announced. Tenths round
    // down and are announced once: 0.05 gives nothing, 0.1 gives "10%", 0.19 nothing new, and 0.55
    // goes from "20%" straight to "50%".
    const Case cases[] = {
        { "before the bar's first run: nothing", { { 0.5 }, { 0.9 } }, {} },
        { "a run, by tenths", { { -1.0 }, { 0.05 }, { 0.1 }, { 0.19 }, { 0.2 }, { 0.55 }, { 1.0 } }, { "10%", "20%", "50%", "100%" } },
        { "tenths passed in one turn: the last", { { -1.0 }, { 0.1, 0.2, 0.31 } }, { "30%" } },
        { "a new run counts again", { { -1.0 }, { 0.35 }, { -1.0 }, { 0.12 } }, { "30%", "10%" } },
        { "the text first, then the bar", { { -1.0 }, { 0.4, text } }, { "T", "40%" } },
        { "texts in one turn: the last", { { text, text } }, { "T" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray posted;
        // A new announcer for each case, so no run or tenth carries over from the one before.
        ScreenAnnouncer announcer;
        announcer.setPoster ([&posted] (const juce::String& t)
                             { posted.add (t); });

        for (const auto& turn : c.turns)
        {
            // The whole turn is handed over before the loop runs again, so the announcer has to
            // settle on what to say for all of it together.
            for (const double value : turn)
            {
                if (value == text)
                    announcer.textShown ("T");
                else
                    announcer.progressChanged (value);
            }

            // Ends the turn: the announcer posts what it has held back while the loop runs.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        EXPECT_EQ (posted, c.expected);
    }
}
