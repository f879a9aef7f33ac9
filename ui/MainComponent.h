#pragma once

#include "ui/ProgressRelay.h"

#include <atomic>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class BootLoader;
class ChangelogWindow;
class MainFirmware;
class VantorelLookAndFeel;

/**
    The whole content of the main window, and the update workflow behind it.

    The screen moves through numbered states; in states 2 and 5 it runs a device
    client, which reports back through setStatusText(), deviceTaskFinished() and
    deviceTaskFailed() from its timer, and writes progressValue from its thread.
*/
class MainComponent : public juce::Component,
                      public juce::Button::Listener
{
public:
    enum ScreenState
    {
        blank = 0,
        welcome = 1,
        connectingFirmware = 2,
        finished = 3,
        bootloaderInstructions = 4,
        connectingBootloader = 5,
        connectionProblem = 6
    };

    static constexpr int quellonVendorId = 1240;
    static constexpr int applicationProductId = 61600;
    static constexpr int bootloaderProductId = 61601;

    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    void setState (int newState);
    void updateScreenText();

    // Reports from the running device client, always on the message thread.
    void setStatusText (const juce::String& text);
    void deviceTaskFinished();
    void deviceTaskFailed();

    static juce::String getTextForState (int stateNumber);

    /** Called with every text the panel is given, a status line replaced within the
        same timer tick included. */
    std::function<void (const juce::String&)> onScreenTextChanged;

    int getState() const noexcept { return state; }
    const juce::String& getScreenText() const noexcept { return screenText; }
    juce::TextButton& getActionButton() noexcept { return *actionButton; }
    juce::TextButton& getChangelogButton() noexcept { return *changelogButton; }
    juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }
    ChangelogWindow* getChangelogWindow() const noexcept;

private:
    void enterStateOnScreen (int newState);
    void showScreenText (const juce::String& text);
    void startDeviceClientFor (int newState);
    void handleActionButton();
    void openChangelog();

    std::unique_ptr<VantorelLookAndFeel> lookAndFeel;
    int state = blank;
    juce::Image backgroundImage;
    juce::Path logoPath;
    juce::Rectangle<float> textArea;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::TextButton> changelogButton;

public:
    /** Fraction of the image sent; -1.0 shows the busy stripes. The bootloader
        client's thread writes it, so every store and load is indivisible. */
    std::atomic<double> progressValue { 0.0 };

private:
    ProgressRelay progressRelay { progressValue };
    juce::String screenText;
    std::unique_ptr<MainFirmware> mainFirmware;
    std::unique_ptr<BootLoader> bootLoader;
    juce::Component::SafePointer<ChangelogWindow> changelogWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
