/*
 * Carries one run of the command line from the bus scan to an exit status. update() scans, picks
 * one unit, starts a session on it and runs the message loop until an ending is recorded, while
 * list() only scans and reports. The endings of update(), be it a failed choice, a session event
 * or a second interrupt, go through end(), which keeps the first as result. Session events and the
 * interrupt timer are delivered by the loop, so a started session can end the run only while it
 * turns.
 */
#include "cli/CommandLineUpdate.h"

#include "cli/CommandLineTiming.h"
#include "cli/FailureWords.h"
#include "device/QuellonUsbIds.h"

#include <QuellonVersion.h>
#include <algorithm>

using namespace CommandLineTiming;

namespace
{
// Interrupts are polled 20 times a second, so a Ctrl-C is noticed within about 50 ms while the
// loop is free.
constexpr int interruptPollMs = 50;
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
                            { return options.device.isEmpty() || isNamedByDevice (quellon); });
    };

    // Without --wait the deadline is already reached when the loop below tests it, so the bus is
    // scanned exactly once.
    const auto deadline = nowMs() + options.waitSeconds * 1000.0;
    auto found = QuellonScanner::scan();

    if (! wanted (found) && options.waitSeconds > 0.0)
        report.waitingForQuellon (options.waitSeconds);

    // An interrupt ends the wait early and still returns the last scan, so callers must check
    // stopRequests before they trust an empty or incomplete list.
    while (! wanted (found) && nowMs() < deadline && stopRequests.count() == 0)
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

    // The interrupt is tested first: a wait cut short often leaves nothing found, and that must
    // exit with 130, not 3.
    const auto code = stopRequests.count() > 0 ? ExitCode::interrupted
                      : found.empty()          ? ExitCode::noQuellon
                                               : ExitCode::updated;
    const auto message = code == ExitCode::interrupted ? "Interrupted; nothing was touched." : code == ExitCode::noQuellon ? "No Quellon found."
                                                                                                                           : "";
    report.finished (code, message, secondsSince (startedMs));
    return code;
}

// Each refusal is recorded through end() before the loop runs, and runUntilEnded() then returns it
// without starting the loop.
std::optional<FoundQuellon> CommandLineUpdate::choose (const std::vector<FoundQuellon>& found)
{
    if (stopRequests.count() > 0)
        end (ExitCode::interrupted, "Interrupted before anything was done.");
    else if (found.empty())
        end (ExitCode::noQuellon, "No Quellon found. Connect it by USB, switch it on, and run quellon-update again.");

    if (result.has_value())
        return std::nullopt;

    if (options.device.isNotEmpty())
    {
        for (const auto& quellon : found)
            if (isNamedByDevice (quellon))
                return quellon;

        end (ExitCode::noQuellon, "No Quellon at " + options.device + " (quellon-update --list shows where they are).");
        return std::nullopt;
    }

    // Reached only without --device. The units are listed first, so that the user sees the places
    // --device accepts before the message asks for one.
    if (found.size() > 1)
    {
        report.listed (found);
        end (ExitCode::severalQuellons, juce::String (found.size()) + " Quellons are connected; nothing was changed. " + "Choose the one to update with --device WHERE, or update them all with --all.");
        return std::nullopt;
    }

    return found.front();
}

bool CommandLineUpdate::isNamedByDevice (const FoundQuellon& quellon) const
{
    // A location that could not be told is empty, and must not count as a match for an empty
    // --device.
    return quellon.path == options.device || (quellon.location.isNotEmpty() && quellon.location == options.device);
}

ExitCode CommandLineUpdate::update()
{
    // The clock starts before the scan, so the reported duration includes the time spent waiting
    // for a unit.
    startedMs = nowMs();
    const auto found = findQuellons();

    if (const auto quellon = choose (found))
    {
        chosen = *quellon;
        report.deviceFound (chosen);
        stopRequests.unitWillBeWritten(); // the session may switch or program it from here on
        startSession();
    }

    const auto code = runUntilEnded();
    report.finished (code, resultMessage, secondsSince (startedMs));
    return code;
}

void CommandLineUpdate::startSession()
{
    // The session follows the chosen unit by where it is plugged in, through its restart and
    // while another updater holds it; only a unit whose port cannot be told is taken by path.
    UnitChoice choice;
    choice.location = chosen.location;
    choice.path = chosen.location.isEmpty() ? chosen.path : juce::String();
    // A unit already in its bootloader is looked for during 10 s, one running its firmware during
    // 2 s.
    choice.lookFor = std::chrono::milliseconds (chosen.inBootloader ? 10000 : 2000);
    session = std::make_unique<SessionRunner> (static_cast<SessionListener&> (*this), choice);
}

// Returns at once when choose() has already set a result; otherwise it blocks in the message loop
// until end() stops it.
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

    // Deleting the session waits for its thread, which closes the device.
    session.reset();
    // No result is left only if the loop stopped without end() being called; that counts as a
    // failed update, with an empty message.
    return result.value_or (ExitCode::updateFailed);
}

void CommandLineUpdate::end (ExitCode code, const juce::String& message)
{
    // The first ending stands: after a second Ctrl-C has recorded 130, a late failure from the
    // session cannot replace it.
    if (result.has_value())
        return;

    result = code;
    resultMessage = message;

    // choose() can end the run before the loop has started, when there is no loop to stop.
    if (dispatching)
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
void CommandLineUpdate::timerCallback()
{
    const auto interrupts = stopRequests.count();

    if (interrupts == interruptsSeen)
        return;

    // Taken before interruptsSeen is updated, as it tells a first request from a later one.
    const bool first = interruptsSeen == 0;
    interruptsSeen = interrupts;

    if (! first)
    {
        end (ExitCode::interrupted, "Stopped. " + resumeAdvice (unitChanged));
        return;
    }

    // No result is set on the first request. The session's own ending decides it, so an update
    // that completes before it stops still exits as updated.
    report.stopping();

    if (session != nullptr)
        session->requestStop();
}

juce::String CommandLineUpdate::resumeAdvice (bool changed) const
{
    // A unit found in its bootloader is still there even if this run wrote nothing to it, so it
    // gets the advice to run again.
    return FailureWords::resumeAdvice (changed || chosen.inBootloader);
}

//==============================================================================
void CommandLineUpdate::sessionStepStarted (SessionRunner&, UpdateStep step)
{
    // The time left is worked out from this moment, so the earlier steps do not slow the estimated
    // rate.
    if (step == UpdateStep::programming)
        programmingStartedMs = nowMs();

    unitChanged = true; // every step but the search itself writes to the unit, or waits on one that was
    report.stepStarted (step);
}

void CommandLineUpdate::sessionProgressed (SessionRunner&, const ProgrammingProgress& progress)
{
    report.progressChanged (progress, CommandLineTiming::secondsLeft (programmingStartedMs, progress));
}

void CommandLineUpdate::sessionFinished (SessionRunner&)
{
    end (ExitCode::updated, juce::String ("The Quellon is up to date: firmware ") + QuellonVersion::firmware + " is programmed and started.");
}

void CommandLineUpdate::sessionFailed (SessionRunner&, const SessionFailure& failure)
{
    end (failureCode (failure), failureMessage (failure));
}

ExitCode CommandLineUpdate::failureCode (const SessionFailure& failure) const
{
    return FailureWords::codeFor (failure);
}

juce::String CommandLineUpdate::failureMessage (const SessionFailure& failure) const
{
    return FailureWords::messageFor (failure, chosen.path);
}
