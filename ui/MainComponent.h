#pragma once

#include "core/SessionEvent.h"
#include "core/SessionPlatform.h"
#include "core/UnitChoice.h"
#include "ui/PanelText.h"
#include "ui/ScreenAnnouncer.h"
#include "words/WindowScreen.h"

#include <atomic>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>

class ChangelogWindow;
class SessionRunner;
class VantorelLookAndFeel;

/**
    The whole content of the main window.

    The screen moves through a fixed set of states, each described by one row of a table: its
    bar and what its button does; its text and the button's caption are its row of the
    window's words. START, NEXT and RETRY each start an
    update session, whose events the screen turns into its texts; only the session it started
    last is heard. Each session works on a platform of its own, made by the factory the
    screen's owner gives it.
*/
class MainComponent : public juce::Component,
                      public juce::Button::Listener,
                      private juce::AsyncUpdater
{
public:
    using ScreenState = WindowScreen;

    explicit MainComponent (SessionPlatformFactory makePlatform);
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Shows a state as it is drawn, without starting anything. */
    void setState (ScreenState newState);

    static juce::String getTextForState (ScreenState state);
    /** What states 4 and 6 say instead when the Quellon is there but may not be opened. */
    static juce::String getAccessDeniedText (ScreenState state);
    /** What state 6 says when another updater is working on the Quellon. */
    static juce::String getBusyText();
    /** What state 6 says when the system's USB HID support could not start, with hidapi's reason. */
    static juce::String getHidProblemText (const std::string& reason);
    /** What state 6 says when this computer lets no lock be made: the folder, and why. */
    static juce::String getLockProblemText (const LockResults::CannotLock& problem);
    /** What a failed session shows in place of its state's text; empty: the state's own text. */
    static juce::String getFailureText (const SessionFailure& failure, ScreenState shownIn);

    /** Called with every text the panel is given. */
    std::function<void (const juce::String&)> onScreenTextChanged;

    ScreenState getState() const noexcept { return state; }
    const juce::String& getScreenText() const noexcept { return screenText; }
    juce::TextButton& getActionButton() noexcept { return *actionButton; }
    juce::TextButton& getChangelogButton() noexcept { return *changelogButton; }
    juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }
    ChangelogWindow* getChangelogWindow() const noexcept;
    PanelText& getPanelText() noexcept { return panelText; }
    ScreenAnnouncer& getScreenAnnouncer() noexcept { return announcer; }

    /** Fraction of the image sent; -1.0 shows the busy stripes. Written on the message
        thread; atomic so that anything watching an update may sample it from any thread. */
    std::atomic<double> progressValue { 0.0 };

private:
    /** What the action button does in a state. */
    enum class Action
    {
        none,
        startFromFirmware, // START: find the Quellon running its firmware and switch it
        startFromBootloader, // NEXT, RETRY: find it in its bootloader (or switch it first)
        quit
    };

    struct StateRow
    {
        bool showsBar;
        Action action; // none: no action button
    };

    static const StateRow& rowFor (ScreenState state);

    /** Takes what the running session has to say; its worker asks for this when it has any. */
    void handleAsyncUpdate() override;
    void hear (const UnitFound&);
    void hear (const StepStarted&);
    void hear (const ProgressMade&);
    void hear (const SessionFinished& finished);
    void hear (const SessionFailure&);

    void showScreenText (const juce::String& text);
    void setProgress (double newValue);
    void handleActionButton();
    void startSession (Action action);
    void openChangelog();
    void focusActionButton();

    std::unique_ptr<VantorelLookAndFeel> lookAndFeel;
    ScreenState state = ScreenState::blank;
    juce::Image backgroundImage;
    juce::Path logoPath;
    juce::Rectangle<float> textArea;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::TextButton> changelogButton;

    double progressShown = 0.0; // what the bar polls: a plain double, on the message thread only
    juce::String screenText;
    PanelText panelText; // what screen readers read of screenText
    ScreenAnnouncer announcer;
    const SessionPlatformFactory makePlatform;
    std::unique_ptr<SessionRunner> session;
    std::optional<FoundUnit> lastUnit; // the last session's Quellon, as it last reported it
    std::optional<FoundUnit> unitWrittenBefore; // the Quellon a failed session wrote to and left
    juce::Component::SafePointer<ChangelogWindow> changelogWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
