#include "ui/MainComponent.h"

#include "device/BootLoader.h"
#include "device/MainFirmware.h"
#include "ui/ChangelogWindow.h"
#include "ui/LogoPathData.h"
#include "ui/VantorelLookAndFeel.h"

#include <BinaryData.h>

namespace
{
const char* const headingText = "VANTOREL QUELLON FIRMWARE UPDATER";

const juce::String connectionSteps = juce::String ("1. Turn on Vantorel Quellon.\n")
                                     + "2. Connect Vantorel Quellon\nto the computer with the USB cable.\n"
                                     + "3. Be sure that you have only one Quellon\nconnected to the computer.\n";
} // namespace

//==============================================================================
MainComponent::MainComponent()
    : backgroundImage (juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize))
{
    // The screen is half the picture, so a sharper picture never changes the layout's scale.
    setSize (backgroundImage.getWidth() / 2, backgroundImage.getHeight() / 2);

    lookAndFeel.reset (new VantorelLookAndFeel());
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    const int w = getWidth();
    const int h = getHeight();

    juce::MemoryInputStream logoStream (logoPathData, logoPathDataSize, false);
    logoPath.loadPathFromStream (logoStream);

    // Scaled once here rather than at every paint.
    const auto logoBounds = logoPath.getBounds();

    if (logoBounds.getWidth() > 0.0f)
    {
        const float logoHeight = (float) (w - 100) * (logoBounds.getHeight() / logoBounds.getWidth());
        logoPath.applyTransform (logoPath.getTransformToScaleToFit (50.0f, 20.0f, (float) (w - 100), logoHeight, true, juce::Justification::centred));
    }

    actionButton = std::make_unique<juce::TextButton> (juce::String());
    addAndMakeVisible (*actionButton);
    actionButton->setBounds (w / 2 - 75, h - 42, 150, 30);
    actionButton->setVisible (false);
    actionButton->addListener (this);

    changelogButton = std::make_unique<juce::TextButton> (juce::String());
    addAndMakeVisible (*changelogButton);
    changelogButton->setBounds (w - 150, h - 42, 125, 30);
    changelogButton->setButtonText ("SHOW CHANGELOG");
    changelogButton->addListener (this);

    progressValue = 0.5;
    progressRelay.update();
    progressBar = std::make_unique<juce::ProgressBar> (progressRelay.getDisplayedValue());
    addAndMakeVisible (*progressBar);
    progressBar->setBounds (60, h - 120, w - 125, 25);
    progressBar->setVisible (false);

    textArea = juce::Rectangle<float> (50.0f, 150.0f, (float) (w - 100), (float) (h - 175));

    setState (welcome);
}

MainComponent::~MainComponent() = default;

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());

    juce::DropShadow (juce::Colours::darkgrey, 10, {}).drawForPath (g, logoPath);

    g.setColour (juce::Colours::white);
    g.fillPath (logoPath);

    g.setFont (20.0f);
    g.drawText (headingText, juce::Rectangle<float> (50.0f, 125.0f, (float) getWidth() - 100.0f, 50.0f), juce::Justification::centredTop, true);

    if (state != blank)
    {
        g.setColour (juce::Colour (0x99000000));
        g.fillRoundedRectangle (textArea, 10.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (20.0f);

    const juce::Rectangle<int> textBounds ((int) textArea.getX(), (int) textArea.getY(), (int) textArea.getWidth(), (int) textArea.getHeight() - 20);
    g.drawFittedText (screenText, textBounds, juce::Justification::centred, 10, 0.0f);
}

void MainComponent::resized()
{
    // Every child was placed once in the constructor; the layout does not follow the window.
}

//==============================================================================
juce::String MainComponent::getTextForState (int stateNumber)
{
    switch (stateNumber)
    {
        case welcome:
            return juce::String ("Welcome to the Vantorel Quellon firmware updater. \n")
                   + "Please follow instrucions bellow:\n"
                   + "\n"
                   + connectionSteps
                   + "4. Click \"START\" button.\n";

        case connectingFirmware:
        case connectingBootloader:
            return "Connecting...";

        case finished:
            return juce::String ("Your Vantorel Quellon is up-to-date!\n")
                   + "All you need is to close update app and to turn on Quellon.";

        case bootloaderInstructions:
            return juce::String ("Quellon firmware update:\n")
                   + "Please follow instrucions bellow:\n\n"
                   + connectionSteps
                   + "4. Click \"NEXT\" button.\n";

        case connectionProblem:
            return juce::String ("There is problem with connection:\n")
                   + "Please try again to follow instrucions below:\n\n"
                   + connectionSteps
                   + "4. Click \"NEXT\" button.\n";

        default:
            return {};
    }
}

void MainComponent::setState (int newState)
{
    if (newState == state)
        return;

    enterStateOnScreen (newState);
    startDeviceClientFor (newState);

    state = newState;
    updateScreenText();
}

void MainComponent::enterStateOnScreen (int newState)
{
    static const char* const captions[] = { "", "START", "", "CLOSE", "NEXT", "", "RETRY" };
    const bool showsActionButton = newState == welcome || newState == finished
                                   || newState == bootloaderInstructions || newState == connectionProblem;

    if (newState == connectingBootloader)
    {
        progressValue = -1.0;
        progressRelay.update();
    }

    if (showsActionButton)
        actionButton->setButtonText (captions[newState]);

    actionButton->setVisible (showsActionButton);
    progressBar->setVisible (newState == connectingBootloader);
}

void MainComponent::startDeviceClientFor (int newState)
{
    // reset() stores the new client before it deletes the one it replaces.
    if (newState == connectingFirmware)
        mainFirmware.reset (new MainFirmware (this, quellonVendorId, applicationProductId));
    else if (newState == connectingBootloader)
        bootLoader.reset (new BootLoader (this, quellonVendorId, bootloaderProductId));
}

void MainComponent::updateScreenText()
{
    showScreenText (getTextForState (state));
}

void MainComponent::setStatusText (const juce::String& text)
{
    showScreenText (text);
}

void MainComponent::showScreenText (const juce::String& text)
{
    screenText = text;
    repaint();

    if (onScreenTextChanged != nullptr)
        onScreenTextChanged (screenText);
}

//==============================================================================
void MainComponent::deviceTaskFinished()
{
    // The caller is the client being deleted here; it touches nothing of itself afterwards.
    if (state == connectingFirmware)
    {
        mainFirmware.reset();
        setState (connectingBootloader);
    }
    else if (state == connectingBootloader)
    {
        bootLoader.reset();
        setState (finished);
    }
}

void MainComponent::deviceTaskFailed()
{
    // The caller carries on with its timer callback after this returns, so it stays alive here.
    if (state == connectingFirmware)
        setState (bootloaderInstructions); // e.g. a device already in its bootloader: NEXT goes straight there
    else if (state == connectingBootloader)
        setState (connectionProblem);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == actionButton.get())
        handleActionButton();
    else if (button == changelogButton.get())
        openChangelog();
}

void MainComponent::handleActionButton()
{
    switch (state)
    {
        case welcome:
            setState (connectingFirmware);
            break;

        case finished:
            if (auto* app = juce::JUCEApplication::getInstance())
                app->systemRequestedQuit();
            break;

        case bootloaderInstructions:
        case connectionProblem:
            setState (connectingBootloader);
            break;

        default:
            break;
    }
}

void MainComponent::openChangelog()
{
    if (changelogWindow != nullptr)
        return;

    changelogWindow = new ChangelogWindow();
    changelogWindow->centreAroundComponent (this, 500, 350);
    changelogWindow->setVisible (true);
}

ChangelogWindow* MainComponent::getChangelogWindow() const noexcept
{
    return changelogWindow.getComponent();
}
