#include "ui/MainComponent.h"

#include "device/BootLoader.h"
#include "device/MainFirmware.h"
#include "ui/ChangelogWindow.h"
#include "ui/KeyboardTextButton.h"
#include "ui/LogoPathData.h"
#include "ui/ScreenAssets.h"
#include "ui/VantorelLookAndFeel.h"

namespace
{
const char* const headingText = "VANTOREL QUELLON FIRMWARE UPDATER";

const juce::String connectionSteps = juce::String ("1. Turn on Vantorel Quellon.\n")
                                     + "2. Connect Vantorel Quellon\nto the computer with the USB cable.\n"
                                     + "3. Be sure that you have only one Quellon\nconnected to the computer.\n";
} // namespace

//==============================================================================
MainComponent::MainComponent()
    : backgroundImage (ScreenAssets::getBackgroundImage())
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

    // Behind the other children, so that the progress bar, which lies over the panel, is what
    // a screen reader finds at the bar's place.
    addAndMakeVisible (panelText);
    panelText.setBounds (50, 150, w - 100, h - 195);

    actionButton = std::make_unique<KeyboardTextButton>();
    addAndMakeVisible (*actionButton);
    actionButton->setBounds (w / 2 - 75, h - 42, 150, 30);
    actionButton->setVisible (false);
    actionButton->addListener (this);

    changelogButton = std::make_unique<KeyboardTextButton>();
    addAndMakeVisible (*changelogButton);
    changelogButton->setBounds (w - 150, h - 42, 125, 30);
    changelogButton->setButtonText ("SHOW CHANGELOG");
    changelogButton->addListener (this);

    setProgress (0.5);
    progressBar = std::make_unique<juce::ProgressBar> (progressShown);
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

juce::String MainComponent::getAccessDeniedText (int stateNumber)
{
    const juce::String button = stateNumber == connectionProblem ? "RETRY" : "NEXT";

#if JUCE_LINUX
    // The one step from the README: without the udev rule the device belongs to root.
    return juce::String ("The Quellon is connected, but Linux does not\n")
           + "let the updater use it. Run this once in a\n"
           + "terminal, in the updater's folder:\n\n"
           + "sudo packaging/linux/install-udev-rule.sh\n\n"
           + "Then click \"" + button + "\".";
#else
    return juce::String ("The Quellon is connected, but another program\n")
           + "is using it. Close that program,\n"
           + "then click \"" + button + "\".";
#endif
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
        setProgress (-1.0);

    if (showsActionButton)
        actionButton->setButtonText (captions[newState]);

    actionButton->setVisible (showsActionButton);
    progressBar->setVisible (newState == connectingBootloader);

    if (showsActionButton)
        focusActionButton();
}

void MainComponent::startDeviceClientFor (int newState)
{
    // reset() stores the new client before it deletes the one it replaces.
    if (newState == connectingFirmware)
    {
        mainFirmware.reset (new MainFirmware (this, { quellonVendorId, applicationProductId }));
    }
    else if (newState == connectingBootloader)
    {
        auto* client = new BootLoader (this, { quellonVendorId, bootloaderProductId });

        // After NEXT or RETRY the owner has just turned the Quellon on, as the instructions
        // say, and it runs its normal firmware: the client switches it first.
        client->switchFromApplicationMode (state == bootloaderInstructions || state == connectionProblem);
        bootLoader.reset (client);
    }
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
    panelText.setText (text);
    announcer.textShown (text);

    if (onScreenTextChanged != nullptr)
        onScreenTextChanged (screenText);
}

void MainComponent::setProgress (double newValue)
{
    progressValue = newValue;
    progressShown = newValue;
    announcer.progressChanged (newValue);
}

//==============================================================================
bool MainComponent::isCurrentClient (const DeviceClient& client) const noexcept
{
    return (state == connectingFirmware && &client == mainFirmware.get())
           || (state == connectingBootloader && &client == bootLoader.get());
}

void MainComponent::deviceStatusChanged (DeviceClient& sender, const juce::String& statusLine)
{
    if (isCurrentClient (sender))
        setStatusText (statusLine);
}

void MainComponent::deviceStepStarted (DeviceClient&, UpdateStep)
{
    // The status lines say it all on this screen.
}

void MainComponent::deviceProgressChanged (DeviceClient& sender, const ProgrammingProgress& progress)
{
    if (isCurrentClient (sender))
        setProgress (progress.fraction);
}

void MainComponent::deviceTaskFinished (DeviceClient& sender)
{
    if (! isCurrentClient (sender))
        return;

    // The sender is deleted here; it touches nothing of itself afterwards.
    if (state == connectingFirmware)
    {
        mainFirmware.reset();
        setState (connectingBootloader);
    }
    else
    {
        bootLoader.reset();
        setState (finished);
    }
}

void MainComponent::deviceTaskFailed (DeviceClient& sender, DeviceFailure failure)
{
    if (! isCurrentClient (sender))
        return;

    // The failed client has stopped; it stays until the next attempt replaces it. After a failed
    // switch (a device already in its bootloader, say), NEXT goes straight to the bootloader step.
    const int next = state == connectingFirmware ? bootloaderInstructions : connectionProblem;
    setState (next);

    if (failure == DeviceFailure::accessDenied)
        setStatusText (getAccessDeniedText (next));
    else if (failure == DeviceFailure::imageProblem)
        setStatusText ("Not a valid hex file.");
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
    changelogWindow->addToDesktop(); // only once it has its size: see the main window
    changelogWindow->setVisible (true);
}

std::unique_ptr<juce::AccessibilityHandler> MainComponent::createAccessibilityHandler()
{
    // The screen itself is no element: a screen reader finds its texts and controls right
    // in the window, which it names.
    return createIgnoredAccessibilityHandler (*this);
}

void MainComponent::focusActionButton()
{
    // Enter or Space then presses it. Only while this window is the active one: a button
    // coming back never takes the keyboard from another window. When this window is first
    // shown, the action button is the first control it hands the focus to.
    const auto* window = findParentComponentOfClass<juce::TopLevelWindow>();

    if (window != nullptr && window->isActiveWindow() && actionButton->isShowing())
        actionButton->grabKeyboardFocus();
}

ChangelogWindow* MainComponent::getChangelogWindow() const noexcept
{
    return changelogWindow.getComponent();
}
