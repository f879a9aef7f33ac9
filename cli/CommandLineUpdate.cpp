#include "cli/CommandLineUpdate.h"

#include "cli/InterruptSignals.h"
#include "device/QuellonUsbIds.h"

#include <QuellonVersion.h>
#include <algorithm>

namespace
{
constexpr int scanIntervalMs = 250;
constexpr int interruptPollMs = 50;
constexpr int framesBeforeEstimate = 50; // enough for a steady rate

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

CommandLineUpdate::CommandLineUpdate (const CommandLineOptions& optionsToUse, UpdateReport& reportToWrite)
    : options (optionsToUse),
      report (reportToWrite)
{
}

CommandLineUpdate::~CommandLineUpdate()
{
    stopTimer();
}

double CommandLineUpdate::secondsSince (double startMs) const
{
    return (nowMs() - startMs) / 1000.0;
}

//==============================================================================
std::vector<FoundQuellon> CommandLineUpdate::findQuellons()
{
    // With --device, it is that one that is waited for.
    const auto wanted = [this] (const std::vector<FoundQuellon>& found)
    {
        return std::any_of (found.begin(), found.end(), [this] (const FoundQuellon& quellon)
                            { return options.devicePath.isEmpty() || quellon.path == options.devicePath; });
    };

    const auto deadline = nowMs() + options.waitSeconds * 1000.0;
    auto found = QuellonScanner::scan();

    if (! wanted (found) && options.waitSeconds > 0.0)
        report.waitingForQuellon (options.waitSeconds);

    while (! wanted (found) && nowMs() < deadline && InterruptSignals::count() == 0)
    {
        juce::Thread::sleep (scanIntervalMs);
        found = QuellonScanner::scan();
    }

    return found;
}

ExitCode CommandLineUpdate::list()
{
    startedMs = nowMs();
    const auto found = findQuellons();
    report.listed (found);

    const auto code = found.empty() ? ExitCode::noQuellon : ExitCode::updated;
    report.finished (code, found.empty() ? "No Quellon found." : juce::String(), secondsSince (startedMs));
    return code;
}

std::optional<FoundQuellon> CommandLineUpdate::choose (const std::vector<FoundQuellon>& found)
{
    if (InterruptSignals::count() > 0)
        end (ExitCode::interrupted, "Interrupted before anything was done.");
    else if (found.empty())
        end (ExitCode::noQuellon, "No Quellon found. Connect it by USB, switch it on, and run quellon-update again.");

    if (result.has_value())
        return std::nullopt;

    if (options.devicePath.isNotEmpty())
    {
        for (const auto& quellon : found)
            if (quellon.path == options.devicePath)
                return quellon;

        end (ExitCode::noQuellon, "No Quellon at " + options.devicePath + " (quellon-update --list shows where they are).");
        return std::nullopt;
    }

    if (found.size() > 1)
    {
        report.listed (found);
        end (ExitCode::severalQuellons, juce::String (found.size()) + " Quellons are connected; nothing was changed. " + "Choose the one to update with --device PATH.");
        return std::nullopt;
    }

    return found.front();
}

ExitCode CommandLineUpdate::update()
{
    startedMs = nowMs();
    const auto found = findQuellons();
    const auto quellon = choose (found);

    if (quellon.has_value())
    {
        chosen = *quellon;
        report.deviceFound (chosen);

        for (const auto& other : found)
            if (other.inBootloader && other.path != chosen.path)
                otherBootloaders.add (other.path);

        if (! chosen.canBeOpened)
            end (ExitCode::noQuellon, accessAdvice());
        else if (chosen.inBootloader)
            startProgramming ({ QuellonUsbIds::vendorId, QuellonUsbIds::bootloaderProductId });
        else
            switchToBootloader (chosen);
    }

    const auto code = runUntilEnded();
    report.finished (code, resultMessage, secondsSince (startedMs));
    return code;
}

void CommandLineUpdate::switchToBootloader (const FoundQuellon& quellon)
{
    DeviceTarget target (QuellonUsbIds::vendorId, QuellonUsbIds::applicationProductId);
    target.path = quellon.path;
    mainFirmware.reset (new MainFirmware (this, target));
}

void CommandLineUpdate::startProgramming (const DeviceTarget& bootloaderIds)
{
    auto target = bootloaderIds;

    // Already in its bootloader it keeps its path; after a restart it comes back under a new
    // one, so it is known by its serial number and by not being one that was there before.
    if (chosen.inBootloader)
        target.path = chosen.path;
    else
    {
        target.serialNumber = chosen.serialNumber;
        target.pathsToSkip = otherBootloaders;
    }

    bootLoader.reset (new BootLoader (this, target));
}

ExitCode CommandLineUpdate::runUntilEnded()
{
    if (! result.has_value())
    {
        startTimer (interruptPollMs);
        dispatching = true;
        juce::MessageManager::getInstance()->runDispatchLoop();
        dispatching = false;
        stopTimer();
    }

    // Deleting a client waits for its thread, which closes the device.
    mainFirmware.reset();
    bootLoader.reset();
    return result.value_or (ExitCode::updateFailed);
}

void CommandLineUpdate::end (ExitCode code, const juce::String& message)
{
    if (result.has_value())
        return;

    result = code;
    resultMessage = message;

    if (dispatching)
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
void CommandLineUpdate::timerCallback()
{
    const auto interrupts = InterruptSignals::count();

    if (interrupts == interruptsSeen)
        return;

    const bool first = interruptsSeen == 0;
    interruptsSeen = interrupts;

    if (! first)
    {
        end (ExitCode::interrupted, "Stopped. " + resumeAdvice());
        return;
    }

    report.stopping();

    if (mainFirmware != nullptr)
        mainFirmware->requestStop();

    if (bootLoader != nullptr)
        bootLoader->requestStop();
}

juce::String CommandLineUpdate::resumeAdvice() const
{
    if (! switchRequested && ! chosen.inBootloader)
        return "The Quellon was not changed.";

    return "The Quellon is left in its bootloader: run quellon-update again to program it from the start.";
}

juce::String CommandLineUpdate::accessAdvice() const
{
#if JUCE_LINUX
    return "A Quellon is connected at " + chosen.path + ", but this user may not open it. "
           + "Install the udev rule once (sudo packaging/linux/install-udev-rule.sh in the updater's source folder; "
           + "the vt-quellon-updater package installs it by itself), then run quellon-update again.";
#else
    return "A Quellon is connected at " + chosen.path + ", but it cannot be opened: another program may be using it. "
           + "Close that program and run quellon-update again.";
#endif
}

//==============================================================================
void CommandLineUpdate::deviceStatusChanged (DeviceClient&, const juce::String& statusLine)
{
    report.statusChanged (statusLine);
}

void CommandLineUpdate::deviceStepStarted (DeviceClient&, UpdateStep step)
{
    if (step == UpdateStep::programming)
        programmingStartedMs = nowMs();

    report.stepStarted (step);
}

void CommandLineUpdate::deviceProgressChanged (DeviceClient&, const ProgrammingProgress& progress)
{
    double secondsLeft = -1.0;

    if (progress.framesConfirmed >= framesBeforeEstimate)
        secondsLeft = secondsSince (programmingStartedMs) / progress.framesConfirmed * (progress.framesTotal - progress.framesConfirmed);

    report.progressChanged (progress, secondsLeft);
}

void CommandLineUpdate::deviceTaskFinished (DeviceClient& sender)
{
    if (&sender == mainFirmware.get())
    {
        switchRequested = true;
        mainFirmware.reset();
        startProgramming ({ QuellonUsbIds::vendorId, QuellonUsbIds::bootloaderProductId });

        if (interruptsSeen > 0)
            bootLoader->requestStop();

        return;
    }

    end (ExitCode::updated, juce::String ("The Quellon is up to date: firmware ") + QuellonVersion::firmware + " is programmed and started.");
}

void CommandLineUpdate::deviceTaskFailed (DeviceClient& sender, DeviceFailure failure)
{
    endWithFailure (sender, failure);
}

void CommandLineUpdate::endWithFailure (DeviceClient& sender, DeviceFailure failure)
{
    const bool switching = &sender == mainFirmware.get();

    switch (failure)
    {
        case DeviceFailure::deviceNotFound:
            if (switching || chosen.inBootloader)
                end (ExitCode::noQuellon, "The Quellon at " + chosen.path + " went away before it could be updated.");
            else
                end (ExitCode::updateFailed, "The Quellon did not come back in its bootloader. Unplug it, plug it in again, "
                                             "and run quellon-update again.");
            break;

        case DeviceFailure::accessDenied:
            end (ExitCode::noQuellon, accessAdvice());
            break;

        case DeviceFailure::switchFailed:
            end (ExitCode::updateFailed, "The Quellon did not take the request to restart into its bootloader. "
                                         "Unplug it, plug it in again, and run quellon-update again.");
            break;

        case DeviceFailure::noResponse:
            end (ExitCode::updateFailed, "The Quellon stopped answering. " + resumeAdvice());
            break;

        case DeviceFailure::deviceGone:
            end (ExitCode::updateFailed, "The Quellon was disconnected during the update. Connect it again "
                                         "and run quellon-update: it will be programmed from the start.");
            break;

        case DeviceFailure::imageProblem:
            end (ExitCode::updateFailed, "The firmware image this program carries could not be sent (Not a valid hex file.). " + resumeAdvice());
            break;

        case DeviceFailure::stoppedOnRequest:
            end (ExitCode::interrupted, "Interrupted. " + resumeAdvice());
            break;
    }
}
