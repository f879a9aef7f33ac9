/*
 * Runs a real main screen against the simulated device by pumping the message loop, and keeps a
 * history of what it showed. Texts arrive through a callback, while states and progress are polled
 * by sample() during each wait, so a state that passes between two samples goes unrecorded. The
 * simulator is reset before the screen is built.
 */
#include "UpdateDriver.h"
#include "support/SimulatedPlatforms.h"

#include "support/MessageLoop.h"

#include <BinaryData.h>

UpdateDriver::UpdateDriver (const QuellonSim::Config& simulatedDevices)
{
    QuellonSim::reset (simulatedDevices);
    mainScreen = std::make_unique<MainComponent> (simulatedPlatform);
    mainScreen->onScreenTextChanged = [this] (const juce::String& text)
    { lines.add (text); };
    // Seeds the history, because sample() reads states.back().
    states.push_back ((int) mainScreen->getState());
}

UpdateDriver::~UpdateDriver()
{
    mainScreen.reset();
}

void UpdateDriver::clickActionButton()
{
    // triggerClick only posts the click, so the loop must run before the button reacts.
    mainScreen->getActionButton().triggerClick();
    runFor (20);
}

bool UpdateDriver::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return runMessageLoopUntil (condition, timeoutMs, [this]
                                { sample(); });
}

bool UpdateDriver::runUntilState (MainComponent::ScreenState state, int timeoutMs)
{
    return runUntil ([this, state]
                     { return mainScreen != nullptr && mainScreen->getState() == state; },
                     timeoutMs);
}

void UpdateDriver::runFor (int milliseconds)
{
    runUntil ([]
              { return false; },
              milliseconds);
}

void UpdateDriver::closeScreen()
{
    mainScreen.reset();
}

void UpdateDriver::sample()
{
    // Waiting may go on after closeScreen(); the history then stays as it was.
    if (mainScreen == nullptr)
        return;

    if ((int) mainScreen->getState() != states.back())
        states.push_back ((int) mainScreen->getState());

    // The bar restarts at -1 (busy) whenever the bootloader step is entered again.
    const double progress = mainScreen->progressValue.load();

    // 0.8 to 0.5 counts as a fall; 0.8 to -1 to 0.1 does not.
    if (progress >= 0.0 && lastProgress >= 0.0 && progress < lastProgress)
        progressFell = true;

    lastProgress = progress;
}

juce::StringArray UpdateDriver::linesShown() const
{
    auto shown = lines;
    shown.removeString ("Device connected");
    return shown;
}

const std::map<uint32_t, uint8_t>& UpdateDriver::imageContents()
{
    static const auto contents = QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return contents;
}
