#pragma once

#include "device/DeviceClientListener.h"
#include "device/QuellonUsbIds.h"
#include "ui/PanelText.h"
#include "ui/ScreenAnnouncer.h"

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
    client, which reports back as a DeviceClientListener from its timer. Only the
    client of the current state is heard: a report from any other changes nothing.
*/
class MainComponent : public juce::Component,
                      public juce::Button::Listener,
                      private DeviceClientListener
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

    static constexpr int quellonVendorId = QuellonUsbIds::vendorId;
    static constexpr int applicationProductId = QuellonUsbIds::applicationProductId;
    static constexpr int bootloaderProductId = QuellonUsbIds::bootloaderProductId;

    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void setState (int newState);
    void updateScreenText();

    /** Shows a status line in the panel until the next one or the next state. */
    void setStatusText (const juce::String& text);

    static juce::String getTextForState (int stateNumber);
    /** What states 4 and 6 say instead when the Quellon is there but may not be opened. */
    static juce::String getAccessDeniedText (int stateNumber);

    /** Called with every text the panel is given, a status line replaced within the
        same timer tick included. */
    std::function<void (const juce::String&)> onScreenTextChanged;

    int getState() const noexcept { return state; }
    const juce::String& getScreenText() const noexcept { return screenText; }
    juce::TextButton& getActionButton() noexcept { return *actionButton; }
    juce::TextButton& getChangelogButton() noexcept { return *changelogButton; }
    juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }
    ChangelogWindow* getChangelogWindow() const noexcept;
    PanelText& getPanelText() noexcept { return panelText; }
    ScreenAnnouncer& getScreenAnnouncer() noexcept { return announcer; }

private:
    void deviceStatusChanged (DeviceClient& sender, const juce::String& statusLine) override;
    void deviceStepStarted (DeviceClient& sender, UpdateStep step) override;
    void deviceProgressChanged (DeviceClient& sender, const ProgrammingProgress& progress) override;
    void deviceTaskFinished (DeviceClient& sender) override;
    void deviceTaskFailed (DeviceClient& sender, DeviceFailure failure) override;
    bool isCurrentClient (const DeviceClient& client) const noexcept;
    void setProgress (double newValue);

    void enterStateOnScreen (int newState);
    void showScreenText (const juce::String& text);
    void startDeviceClientFor (int newState);
    void handleActionButton();
    void openChangelog();
    void focusActionButton();

    std::unique_ptr<VantorelLookAndFeel> lookAndFeel;
    int state = blank;
    juce::Image backgroundImage;
    juce::Path logoPath;
    juce::Rectangle<float> textArea;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::TextButton> actionButton;
    std::unique_ptr<juce::TextButton> changelogButton;

public:
    /** Fraction of the image sent; -1.0 shows the busy stripes. Written on the message
        thread; atomic so that anything watching an update may sample it from any thread. */
    std::atomic<double> progressValue { 0.0 };

private:
    double progressShown = 0.0; // what the bar polls: a plain double, on the message thread only
    juce::String screenText;
    PanelText panelText; // what screen readers read of screenText
    ScreenAnnouncer announcer;
    std::unique_ptr<MainFirmware> mainFirmware;
    std::unique_ptr<BootLoader> bootLoader;
    juce::Component::SafePointer<ChangelogWindow> changelogWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
