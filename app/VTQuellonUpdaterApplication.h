#pragma once

#include "core/SessionPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The updater's application object: one main window, no settings, no command line. Its
    sessions work on the platforms the program's main makes: the system's, or the simulated
    Quellons'. */
class VTQuellonUpdaterApplication : public juce::JUCEApplication
{
public:
    explicit VTQuellonUpdaterApplication (SessionPlatformFactory makePlatform);
    ~VTQuellonUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The main window's title, which names the firmware version the updater brings. */
    static juce::String mainWindowTitle();

    /** The one main window; its whole content is the main screen. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, SessionPlatformFactory makePlatform);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    const SessionPlatformFactory makePlatform;
    std::unique_ptr<MainWindow> mainWindow;
};
