#include "ui/MainComponent.h"

#include "engine/SessionRunner.h"
#include "ui/ChangelogWindow.h"
#include "ui/KeyboardTextButton.h"
#include "ui/LogoPathData.h"
#include "ui/ScreenAssets.h"
#include "ui/VantorelLookAndFeel.h"
#include "words/FailureWordsTable.h"
#include "words/FinishWordsTable.h"
#include "words/HidSupportWords.h"
#include "words/StepWordsTable.h"
#include "words/WindowWordsTable.h"
#include "words/WordTemplate.h"

namespace
{
/** A failure of this kind, as the screen's own texts for it are asked for outside a session. */
SessionFailure failureOf (FailureKind kind)
{
    SessionFailure failure;
    failure.kind = kind;
    return failure;
}
} // namespace

//==============================================================================
MainComponent::MainComponent (SessionPlatformFactory platformFactory)
    : backgroundImage (ScreenAssets::getBackgroundImage()),
      makePlatform (std::move (platformFactory))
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
    changelogButton->setButtonText (WindowWordsTable::changelogCaption);
    changelogButton->addListener (this);

    setProgress (0.5);
    progressBar = std::make_unique<juce::ProgressBar> (progressShown);
    addAndMakeVisible (*progressBar);
    progressBar->setBounds (60, h - 120, w - 125, 25);
    progressBar->setVisible (false);

    textArea = juce::Rectangle<float> (50.0f, 150.0f, (float) (w - 100), (float) (h - 175));

    setState (ScreenState::welcome);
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
    g.drawText (WindowWordsTable::heading, juce::Rectangle<float> (50.0f, 125.0f, (float) getWidth() - 100.0f, 50.0f), juce::Justification::centredTop, true);

    if (state != ScreenState::blank)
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
const MainComponent::StateRow& MainComponent::rowFor (ScreenState s)
{
    // In the order of ScreenState: bar, what the button does.
    static const StateRow rows[] = {
        { false, Action::none }, // blank
        { false, Action::startFromFirmware }, // welcome
        { false, Action::none }, // connectingFirmware: the session switches the Quellon
        { false, Action::quit }, // finished
        { false, Action::startFromBootloader }, // bootloaderInstructions
        { true, Action::none }, // connectingBootloader: the session programs it
        { false, Action::startFromBootloader }, // connectionProblem
    };

    return rows[(size_t) s];
}

juce::String MainComponent::getTextForState (ScreenState s)
{
    return WindowWordsTable::rowFor (s).text;
}

juce::String MainComponent::getAccessDeniedText (ScreenState s)
{
    return getFailureText (failureOf (FailureKind::accessDenied), s);
}

juce::String MainComponent::getBusyText()
{
    return getFailureText (failureOf (FailureKind::busy), ScreenState::connectionProblem);
}

juce::String MainComponent::getHidProblemText (const std::string& reason)
{
    WordTemplate::Values values;
    values.reason = juce::String (reason);
    return WordTemplate::fill (HidSupportWords::window, values);
}

juce::String MainComponent::getLockProblemText (const LockResults::CannotLock& problem)
{
    auto failure = failureOf (FailureKind::cannotLock);
    failure.lockProblem = problem;
    return getFailureText (failure, ScreenState::connectionProblem);
}

void MainComponent::setState (ScreenState newState)
{
    const auto& row = rowFor (newState);

    if (newState == ScreenState::connectingBootloader)
        setProgress (-1.0);

    actionButton->setButtonText (WindowWordsTable::rowFor (newState).caption);
    actionButton->setVisible (row.action != Action::none);
    progressBar->setVisible (row.showsBar);

    if (row.action != Action::none)
        focusActionButton();

    state = newState;
    showScreenText (getTextForState (newState));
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
void MainComponent::startSession (Action action)
{
    auto platform = makePlatform();

    // Without it no Quellon could be seen, connected or not: asking to connect it would mislead.
    if (const auto problem = platform->hidSupportProblem())
    {
        setState (ScreenState::connectionProblem);
        showScreenText (getHidProblemText (*problem));
        return;
    }

    UnitChoice choice;

    if (action == Action::startFromFirmware)
    {
        // The owner has just switched the Quellon on: it runs its firmware, or is not there.
        choice.modes = UnitChoice::Modes::applicationOnly;
        choice.lookFor = std::chrono::milliseconds (2000);
        setState (ScreenState::connectingFirmware);
    }
    else
    {
        // After NEXT or RETRY the owner may have turned the Quellon on as the instructions
        // say, so it runs its firmware; the session then switches it first. The unit an
        // earlier attempt worked on comes first; one it wrote to is the only one taken.
        choice.modes = UnitChoice::Modes::either;
        choice.preferredLocation = lastUnit.has_value() ? lastUnit->location : std::string();
        choice.writtenBefore = unitWrittenBefore;
        setState (ScreenState::connectingBootloader);
    }

    // The new session is stored before the one it replaces is deleted.
    auto previous = std::move (session);
    session = std::make_unique<SessionRunner> (std::move (platform), choice, [this]
                                               { triggerAsyncUpdate(); });
    previous.reset();
}

void MainComponent::handleAsyncUpdate()
{
    // Only the session started last is heard: one it replaced was deleted with what it had to say.
    if (session == nullptr)
        return;

    for (const auto& event : session->takeEvents())
        std::visit ([this] (const auto& said)
                    { hear (said); },
                    event);
}

void MainComponent::hear (const UnitFound& found)
{
    lastUnit = found.unit;
    showScreenText (WindowWordsTable::unitFound);
}

void MainComponent::hear (const StepStarted& started)
{
    // The wait for the bootloader has a screen of its own, with the bar's busy stripes.
    if (started.step == UpdateStep::waitingForBootloader)
        setState (ScreenState::connectingBootloader);
    else if (const auto* text = StepWordsTable::rowFor (started.step).window)
        showScreenText (text);
}

void MainComponent::hear (const ProgressMade& made)
{
    setProgress (made.progress.fraction);
}

void MainComponent::hear (const SessionFinished& finished)
{
    session.reset(); // its worker has let go of everything and is only returning
    unitWrittenBefore.reset();
    setState (ScreenState::finished);

    if (const auto* advice = FinishWordsTable::rowFor (finished.start).window)
        showScreenText (getTextForState (ScreenState::finished) + "\n\n" + advice);
}

void MainComponent::hear (const SessionFailure& failure)
{
    // The failed session has stopped; it stays until the next attempt replaces it. Before the
    // switch, NEXT goes on with the bootloader step (the Quellon may be in it already); a unit
    // that another updater holds, or that this computer lets nobody lock, is no such case.
    const bool beforeSwitch = state == ScreenState::connectingFirmware && failure.kind != FailureKind::busy && failure.kind != FailureKind::cannotLock;
    const auto next = beforeSwitch ? ScreenState::bootloaderInstructions : ScreenState::connectionProblem;

    // A unit this attempt wrote to, or left in its bootloader, is the one the next finishes.
    if (failure.unitTouched || failure.unitInBootloader)
        unitWrittenBefore = lastUnit;

    // The state's own text is replaced at once by what the failure says, if it says anything:
    // the text the owner reads is the last one shown.
    setState (next);

    if (const auto text = getFailureText (failure, next); text.isNotEmpty())
        showScreenText (text);
}

juce::String MainComponent::getFailureText (const SessionFailure& failure, ScreenState shownIn)
{
    const auto* text = FailureWordsTable::rowFor (failure).window;

    if (text == nullptr)
        return {}; // the state's own text says it

    const auto problem = failure.lockProblem.value_or (LockResults::CannotLock {});
    WordTemplate::Values values;
    values.button = WindowWordsTable::rowFor (shownIn).caption;
    values.folder = problem.folder;
    values.reason = failure.systemReason.value_or (problem.reason);
    return WordTemplate::fill (text, values);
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
    const auto action = rowFor (state).action;

    if (action == Action::quit)
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }
    else if (action != Action::none)
    {
        startSession (action);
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
