#include "cli/BenchUpdate.h"

#include "cli/CommandLineTiming.h"
#include "cli/FailureWords.h"
#include "cli/InterruptSignals.h"
#include "device/UnitIdentity.h"

#include <QuellonVersion.h>
#include <algorithm>

using namespace CommandLineTiming;

namespace
{
constexpr int timerIntervalMs = 50;

/** How long each session looks for its unit after settling: a unit that has only just
    appeared may not be openable yet (udev grants access a moment after the node appears). */
constexpr std::chrono::milliseconds lookFor { 5000 };

} // namespace

BenchUpdate::BenchUpdate (const CommandLineOptions& optionsToUse, BenchReport& reportToWrite)
    : options (optionsToUse),
      report (reportToWrite)
{
}

BenchUpdate::~BenchUpdate()
{
    stopTimer();
}

//==============================================================================
std::vector<FoundQuellon> BenchUpdate::findQuellons()
{
    const auto deadline = nowMs() + options.waitSeconds * 1000.0;
    auto found = choose (QuellonScanner::scan());

    if (found.empty() && options.waitSeconds > 0.0)
        report.waitingForQuellon (options.waitSeconds);

    while (found.empty() && nowMs() < deadline && stopRequests.count() == 0)
    {
        juce::Thread::sleep (scanIntervalMs);
        found = choose (QuellonScanner::scan());
    }

    return found;
}

std::vector<FoundQuellon> BenchUpdate::choose (const std::vector<FoundQuellon>& found)
{
    std::vector<FoundQuellon> chosen;

    for (const auto& quellon : found)
        if (options.serialNumbers.isEmpty() || options.serialNumbers.contains (quellon.serialNumber))
            chosen.push_back (quellon);

    return chosen;
}

ExitCode BenchUpdate::updateChosen()
{
    startedMs = nowMs();
    const auto chosen = findQuellons();
    std::optional<ExitCode> code;

    if (stopRequests.count() > 0)
        code = ExitCode::interrupted;
    else if (chosen.empty())
        code = ExitCode::noQuellon;

    if (! code.has_value())
    {
        stopRequests.unitWillBeWritten(); // the sessions may switch or program their units from here on

        for (const auto& unit : chosen)
            startSession (unit);

        // A serial number asked for and not found is a unit that was not updated.
        for (const auto& serialNumber : options.serialNumbers)
        {
            if (std::none_of (chosen.begin(), chosen.end(), [&serialNumber] (const FoundQuellon& unit)
                              { return unit.serialNumber == serialNumber; }))
            {
                FoundQuellon missing;
                missing.serialNumber = serialNumber;
                outcomes.push_back ({ missing, ExitCode::noQuellon, false, "No Quellon with serial number " + serialNumber + " is connected (quellon-update --list shows them).", 0.0 });
                ++tally.notUpdated;
            }
        }

        runUntilDone();
        code = codeOfChosen();
    }

    report.finished (*code, messageFor (*code), outcomes, (nowMs() - startedMs) / 1000.0);
    return *code;
}

ExitCode BenchUpdate::watch()
{
    startedMs = nowMs();
    watching = true;
    // A hang-up does not stop --watch's sessions: it lets them end, and starts no more.
    stopRequests.unitWillBeWritten();
    hangUpsAtStart = InterruptSignals::hangUps();
    report.watching();
    pollBus();
    runUntilDone();

    const auto code = codeOfWatch();
    report.finished (code, messageFor (code), outcomes, (nowMs() - startedMs) / 1000.0);
    return code;
}

void BenchUpdate::startSession (const FoundQuellon& unit)
{
    // The session finds its unit by where it is plugged in, and follows it through its restart.
    UnitChoice choice;
    choice.location = unit.location;
    choice.path = unit.location.isEmpty() ? unit.path : juce::String();
    choice.lookFor = lookFor;

    auto session = std::make_unique<Session>();
    session->id = ++lastSessionId;
    session->unit = unit;
    session->startedMs = nowMs();
    watchedUnits.sessionBegun (session->id, unit);
    report.unitStarted (unit);
    session->runner = std::make_unique<SessionRunner> (static_cast<SessionListener&> (*this), choice);
    sessions[UnitIdentity::keyOf (unit)] = std::move (session);
}

void BenchUpdate::runUntilDone()
{
    if (isDone())
        return;

    startTimer (timerIntervalMs);
    dispatching = true;
    juce::MessageManager::getInstance()->runDispatchLoop();
    dispatching = false;
    stopTimer();

    // Sessions still running were stopped at once (a second Ctrl-C): deleting each runner
    // waits for its worker, which closes the device and lets go of the unit.
    recordStoppedSessions();
}

bool BenchUpdate::isDone() const
{
    if (! sessions.empty())
        return false;

    if (! watching)
        return true;

    // --watch ends at Ctrl-C, or after a hang-up once the updates under way have ended.
    return interruptsSeen > 0 || InterruptSignals::hangUps() > hangUpsAtStart;
}

void BenchUpdate::endNow()
{
    if (dispatching)
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

void BenchUpdate::recordStoppedSessions()
{
    for (auto& [key, session] : sessions)
    {
        session->runner.reset();
        const auto verdict = watchedUnits.sessionEnded (session->id, UnitWatch::Ending::failed, nowMs());
        keepOutcome ({ session->unit, ExitCode::interrupted, session->unitChanged, "Stopped. " + FailureWords::resumeAdvice (session->unitChanged || session->unit.inBootloader), (nowMs() - session->startedMs) / 1000.0 }, verdict.unit);
    }

    sessions.clear();
}

//==============================================================================
ExitCode BenchUpdate::codeOfChosen() const
{
    // One unit's code is its own, whichever option chose it.
    if (outcomes.size() == 1)
        return outcomes.front().code;

    const auto any = [this] (ExitCode code)
    {
        return std::any_of (outcomes.begin(), outcomes.end(), [code] (const UnitOutcome& outcome)
                            { return outcome.code == code; });
    };

    if (any (ExitCode::interrupted))
        return ExitCode::interrupted;

    if (std::any_of (outcomes.begin(), outcomes.end(), [] (const UnitOutcome& outcome)
                     { return outcome.code != ExitCode::updated && outcome.code != ExitCode::busyWithAnotherUpdater; }))
        return ExitCode::updateFailed;

    return any (ExitCode::busyWithAnotherUpdater) ? ExitCode::busyWithAnotherUpdater : ExitCode::updated;
}

ExitCode BenchUpdate::codeOfWatch() const
{
    // Ctrl-C is --watch's normal end: only a session stopped in the middle of its update makes it an interruption.
    for (const auto& outcome : outcomes)
        if (outcome.code == ExitCode::interrupted && outcome.unitChanged)
            return ExitCode::interrupted;

    for (const auto& outcome : outcomes)
        if (outcome.code != ExitCode::updated && outcome.code != ExitCode::interrupted)
            return ExitCode::updateFailed;

    return ExitCode::updated;
}

juce::String BenchUpdate::messageFor (ExitCode code) const
{
    const auto count = [] (int units)
    {
        return juce::String (units) + (units == 1 ? " Quellon" : " Quellons");
    };

    if (outcomes.empty())
    {
        if (code == ExitCode::interrupted)
            return "Interrupted before anything was done.";

        if (watching)
            return "No Quellon was plugged in.";

        return options.serialNumbers.isEmpty() ? "No Quellon found. Connect them by USB, switch them on, and run quellon-update again."
                                               : "No Quellon with the serial numbers given is connected (quellon-update --list shows them).";
    }

    if (tally.notUpdated == 0 && code == ExitCode::updated)
        return count (tally.updated) + " up to date: firmware " + QuellonVersion::firmware + " is programmed and started.";

    return count (tally.updated) + " updated, " + juce::String ((int) outcomes.size() - tally.updated) + " not: see each one above for what to do.";
}

//==============================================================================
void BenchUpdate::pollBus()
{
    if (InterruptSignals::hangUps() > hangUpsAtStart || interruptsSeen > 0)
        return; // no new unit once the run is asked to end

    const auto toBegin = watchedUnits.unitsToBegin (QuellonScanner::enumerate(), nowMs());

    if (toBegin.empty())
        return;

    // Opened for a moment only when there is a unit to begin, to tell whether it may be.
    const auto scanned = QuellonScanner::scan();

    for (auto unit : toBegin)
    {
        for (const auto& seen : scanned)
            if (seen.path == unit.path)
                unit.canBeOpened = seen.canBeOpened;

        startSession (unit);
    }
}

//==============================================================================
BenchUpdate::Session* BenchUpdate::sessionOf (SessionRunner& runner)
{
    for (auto& [key, session] : sessions)
        if (session->runner.get() == &runner)
            return session.get();

    return nullptr;
}

void BenchUpdate::sessionFoundUnit (SessionRunner& runner, const FoundQuellon& unit)
{
    if (auto* session = sessionOf (runner))
        watchedUnits.sessionFoundUnit (session->id, unit);
}

void BenchUpdate::sessionStepStarted (SessionRunner& runner, UpdateStep step)
{
    if (auto* session = sessionOf (runner))
    {
        if (step == UpdateStep::enteringBootloader)
            watchedUnits.sessionRestarting (session->id);

        if (step == UpdateStep::programming)
            session->programmingStartedMs = nowMs();

        session->unitChanged = true; // every step but the search itself writes to the unit, or waits on one that was
        report.stepStarted (session->unit, step);
    }
}

void BenchUpdate::sessionProgressed (SessionRunner& runner, const ProgrammingProgress& progress)
{
    if (auto* session = sessionOf (runner))
    {
        report.progressChanged (session->unit, progress, CommandLineTiming::secondsLeft (session->programmingStartedMs, progress));
    }
}

void BenchUpdate::sessionFinished (SessionRunner& runner)
{
    ended (runner, ExitCode::updated, nullptr);
}

void BenchUpdate::sessionFailed (SessionRunner& runner, const SessionFailure& failure)
{
    ended (runner, FailureWords::codeFor (failure), &failure);
}

juce::String BenchUpdate::messageOf (const Session& session, const SessionFailure& failure, const UnitWatch::Verdict& verdict) const
{
    const auto where = UnitIdentity::placeOf (session.unit);

    if (watching && failure.kind != FailureKind::interrupted)
        return FailureWords::watchMessageFor (failure, where, verdict);

    return FailureWords::messageFor (failure, where);
}

void BenchUpdate::ended (SessionRunner& runner, ExitCode code, const SessionFailure* failure)
{
    auto* session = sessionOf (runner);

    if (session == nullptr)
        return;

    const auto now = nowMs();
    const bool unitChanged = failure == nullptr || failure->unitTouched || failure->unitInBootloader;

    // A session --watch stopped before it touched its unit leaves no outcome: that unit was never begun.
    const bool neverBegun = code == ExitCode::interrupted && ! unitChanged;
    const auto ending = neverBegun                                 ? UnitWatch::Ending::stoppedUntouched
                        : code == ExitCode::updated                ? UnitWatch::Ending::updated
                        : code == ExitCode::busyWithAnotherUpdater ? UnitWatch::Ending::busy
                                                                   : UnitWatch::Ending::failed;
    const auto verdict = watchedUnits.sessionEnded (session->id, ending, now);
    const UnitOutcome outcome { session->unit, code, unitChanged, failure != nullptr ? messageOf (*session, *failure, verdict) : juce::String(), (now - session->startedMs) / 1000.0 };

    sessions.erase (UnitIdentity::keyOf (session->unit)); // deletes the runner, which the listener may do here

    if (! (watching && neverBegun))
    {
        keepOutcome (outcome, verdict.unit);
        report.unitEnded (outcome, tally);
    }

    if (isDone())
        endNow();
}

void BenchUpdate::keepOutcome (const UnitOutcome& outcome, const juce::String& key)
{
    // A unit --watch begins again after a failure has one outcome: its last.
    if (const auto earlier = outcomeOfUnit.find (key); earlier != outcomeOfUnit.end())
    {
        auto& replaced = outcomes[earlier->second];
        --(replaced.code == ExitCode::updated ? tally.updated : tally.notUpdated);
        replaced = outcome;
    }
    else
    {
        outcomeOfUnit[key] = outcomes.size();
        outcomes.push_back (outcome);
    }

    ++(outcome.code == ExitCode::updated ? tally.updated : tally.notUpdated);
}

void BenchUpdate::timerCallback()
{
    const auto interrupts = stopRequests.count();

    if (interrupts != interruptsSeen)
    {
        const bool first = interruptsSeen == 0;
        interruptsSeen = interrupts;

        if (! first)
        {
            endNow();
            return;
        }

        if (! sessions.empty())
            report.stopping();

        for (auto& [key, session] : sessions)
            session->runner->requestStop();
    }

    if (watching && ++ticks % (scanIntervalMs / timerIntervalMs) == 0)
        pollBus();

    if (isDone())
        endNow();
}
