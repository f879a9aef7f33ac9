#include "app/VTQuellonUpdaterApplication.h"

#include "ui/MainComponent.h"
#include "ui/ScreenAssets.h"
#include "words/WindowWordsTable.h"
#include "words/WordTemplate.h"

namespace
{
/** The stock look's window background, which the window is built with. Asked for before
    anything else, the screen's picture and typeface start loading first: they then load
    while the desktop connects to the display. */
juce::Colour startLoadingAndGetStockBackground()
{
    ScreenAssets::beginLoading();
    return juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}
} // namespace

#include <QuellonVersion.h>

VTQuellonUpdaterApplication::VTQuellonUpdaterApplication (SessionPlatformFactory platformFactory)
    : makePlatform (std::move (platformFactory))
{
}

VTQuellonUpdaterApplication::~VTQuellonUpdaterApplication() = default;

const juce::String VTQuellonUpdaterApplication::getApplicationName()
{
    return "VT Quellon Updater";
}

const juce::String VTQuellonUpdaterApplication::getApplicationVersion()
{
    return QuellonVersion::application;
}

bool VTQuellonUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void VTQuellonUpdaterApplication::initialise (const juce::String&)
{
    mainWindow.reset (new MainWindow (mainWindowTitle(), makePlatform));
}

void VTQuellonUpdaterApplication::shutdown()
{
    mainWindow = nullptr;
}

juce::String VTQuellonUpdaterApplication::mainWindowTitle()
{
    // It names the firmware version, not the application's.
    WordTemplate::Values values;
    values.firmware = QuellonVersion::firmware;
    return WordTemplate::fill (WindowWordsTable::windowTitle, values);
}

void VTQuellonUpdaterApplication::anotherInstanceStarted (const juce::String&)
{
}

void VTQuellonUpdaterApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
VTQuellonUpdaterApplication::MainWindow::MainWindow (const juce::String& name, SessionPlatformFactory makePlatform)
    : DocumentWindow (name,
                      startLoadingAndGetStockBackground(),
                      DocumentWindow::allButtons,
                      false)
{
    setUsingNativeTitleBar (true);

    // The window hands the keyboard on to its screen's first control (the action button)
    // rather than keeping it: Enter then presses START as soon as the window shows.
    setWantsKeyboardFocus (false);
    setContentOwned (new MainComponent (std::move (makePlatform)), true);
    centreWithSize (getWidth(), getHeight());

    // The native window is made only now, at its final size and place. Made earlier, it is
    // resized from its 128 x 128 minimum before it is shown, and a busy window manager may
    // answer that resize late: the window then takes the old size back and stays there.
    addToDesktop();
    setVisible (true);
}

void VTQuellonUpdaterApplication::MainWindow::closeButtonPressed()
{
    // The window goes at once; shutting down may still wait for a device client's thread
    // to finish a write and close the device.
    setVisible (false);
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
