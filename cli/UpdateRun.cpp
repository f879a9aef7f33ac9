#include "cli/UpdateRun.h"

#include "cli/CommandLineTiming.h"
#include "cli/FailureWords.h"
#include "cli/FinishWords.h"
#include "cli/InterruptSignals.h"
#include "cli/JsonReport.h"
#include "core/UnitIdentity.h"
#include "engine/FreedMemory.h"
#include "firmware/Sha256.h"
#include "words/RunWords.h"
#include "words/WordTemplate.h"

#include <BinaryData.h>
#include <QuellonVersion.h>

using namespace CommandLineTiming;

namespace
{
constexpr milliseconds timerInterval { 50 };

/** How long a session looks for its unit after settling. A unit chosen alone was seen a moment
    ago: a bootloader may still be settling, an application is there or gone. A unit of several,
    or one that has only just appeared, may not be openable yet (udev grants access a moment
    after the node appears). */
std::chrono::milliseconds lookForTime (const FoundUnit& unit, RunScope scope)
{
    if (scope == RunScope::severalUnits)
        return std::chrono::milliseconds (5000);

    return std::chrono::milliseconds (unit.inBootloader ? 10000 : 2000);
}
} // namespace

UpdateRun::UpdateRun (const CommandLineOptions& optionsToUse, UpdateReport& reportToWrite, SessionPlatformFactory platformFactory, RecordFile* recordFile)
    : options (optionsToUse),
      makePlatform (std::move (platformFactory)),
      bus (makePlatform()),
      selection (optionsToUse),
      report (reportToWrite),
      records (recordFile)
{
}

UpdateRun::~UpdateRun()
{
    stopTimer();
}

double UpdateRun::secondsSinceStart() const
{
    return secondsBetween (started, now());
}

//==============================================================================
std::vector<FoundUnit> UpdateRun::findUnits()
{
    const auto deadline = now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (options.waitSeconds));
    auto found = bus->scanOpening();

    if (selection.candidates (found).empty() && options.waitSeconds > 0.0)
        report.waitingForQuellon (options.waitSeconds);

    while (selection.candidates (found).empty() && now() < deadline && stopRequests.count() == 0)
    {
        juce::Thread::sleep ((int) scanInterval.count());
        found = bus->scanOpening();
    }

    return found;
}

std::optional<ExitCode> UpdateRun::refuseWithoutHidSupport()
{
    // Without it nothing is listed and nothing opens: "no Quellon" would not be true.
    const auto problem = bus->hidSupportProblem();

    if (! problem.has_value())
        return std::nullopt;

    report.finished (ExitCode::systemProblem, FailureWords::hidSupportProblem (*problem), outcomes, secondsSinceStart());
    return ExitCode::systemProblem;
}

ExitCode UpdateRun::list()
{
    started = now();

    if (const auto refused = refuseWithoutHidSupport())
        return *refused;

    const auto found = findUnits();
    report.listed (found);

    const auto code = stopRequests.count() > 0 ? ExitCode::interrupted
                      : found.empty()          ? ExitCode::noQuellon
                                               : ExitCode::updated;
    const auto message = code == ExitCode::interrupted ? RunWords::listInterrupted : code == ExitCode::noQuellon ? RunWords::noneFound
                                                                                                                 : "";
    report.finished (code, message, {}, secondsSinceStart());
    return code;
}

ExitCode UpdateRun::update()
{
    started = now();

    if (const auto refused = refuseWithoutHidSupport())
        return *refused;

    return options.action == CommandLineOptions::Action::watch ? watch() : updateChosen();
}

ExitCode UpdateRun::updateChosen()
{
    const auto found = findUnits();

    if (const auto refusal = refusalOf (found))
    {
        if (refusal->listsFound)
            report.listed (found);

        report.finished (refusal->code, refusal->message, outcomes, secondsSinceStart());
        return refusal->code;
    }

    stopRequests.unitWillBeWritten(); // the sessions may switch or program their units from here on
    const auto chosen = selection.candidates (found);

    for (const auto& unit : chosen)
        startSession (unit);

    noteMissingSerialNumbers (chosen);
    runUntilDone();
    return finish (RunVerdict::Units::chosen);
}

ExitCode UpdateRun::finish (RunVerdict::Units units)
{
    const auto verdict = RunVerdict::of (outcomes, units, selection.scope(), recordsKept);
    report.finished (verdict.code, verdict.message, outcomes, secondsSinceStart());
    return verdict.code;
}

std::optional<UnitSelection::Refusal> UpdateRun::refusalOf (const std::vector<FoundUnit>& found) const
{
    if (stopRequests.count() > 0)
        return UnitSelection::Refusal { ExitCode::interrupted, RunWords::interruptedBeforeAnything };

    return selection.refusal (found);
}

void UpdateRun::noteMissingSerialNumbers (const std::vector<FoundUnit>& chosen)
{
    // A serial number asked for and not found is a unit that was not updated.
    for (const auto& serialNumber : selection.missingSerialNumbers (chosen))
    {
        FoundUnit missing;
        missing.serialNumber = serialNumber;
        WordTemplate::Values values;
        values.serial = serialNumber;
        outcomes.push_back ({ missing, ExitCode::noQuellon, false, WordTemplate::fill (RunWords::serialNotConnected, values), 0.0 });
    }
}

ExitCode UpdateRun::watch()
{
    watching = true;
    // A hang-up does not stop --watch's sessions: it lets them end, and starts no more.
    stopRequests.unitWillBeWritten();
    hangUpsAtStart = InterruptSignals::hangUps();
    report.watching();
    pollBus();
    runUntilDone();
    return finish (RunVerdict::Units::watched);
}

void UpdateRun::startSession (const FoundUnit& unit)
{
    auto choice = UnitChoice::of (unit);
    choice.lookFor = lookForTime (unit, selection.scope());
    choice.othersSerialNumbers = watchedUnits.othersSerialNumbers (unit);

    const auto id = ++lastSessionId;
    auto& session = sessions[id];
    session.unit = unit;
    session.started = now();
    session.startedAt = UnitRecord::Clock::now();
    watchedUnits.sessionBegun (id, unit);
    report.unitStarted (unit);
    session.runner = std::make_unique<SessionRunner> (makePlatform(), choice, [this]
                                                      { triggerAsyncUpdate(); });
}

void UpdateRun::runUntilDone()
{
    if (isDone())
        return;

    startTimer ((int) timerInterval.count());
    dispatching = true;
    juce::MessageManager::getInstance()->runDispatchLoop();
    dispatching = false;
    stopTimer();

    // Sessions still running were stopped at once (a second Ctrl-C): deleting each runner
    // waits for its worker, which closes the device and lets go of the unit.
    recordStoppedSessions();
}

bool UpdateRun::isDone() const
{
    if (! sessions.empty())
        return false;

    if (! watching)
        return true;

    // --watch ends at Ctrl-C, or after a hang-up once the updates under way have ended.
    return interruptsSeen > 0 || InterruptSignals::hangUps() > hangUpsAtStart;
}

void UpdateRun::endNow()
{
    if (dispatching)
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

void UpdateRun::recordStoppedSessions()
{
    for (auto& [id, session] : sessions)
    {
        session.runner.reset();
        const auto verdict = watchedUnits.sessionEnded (id, UnitWatch::Ending::failed, now());
        WordTemplate::Values values;
        values.resume = FailureWords::resumeAdvice (session.unitChanged || session.unit.inBootloader);
        keepOutcome ({ session.unit, ExitCode::interrupted, session.unitChanged, WordTemplate::fill (RunWords::stopped, values), secondsBetween (session.started, now()) }, verdict.unit);
    }

    sessions.clear();
}

//==============================================================================
void UpdateRun::pollBus()
{
    if (InterruptSignals::hangUps() > hangUpsAtStart || interruptsSeen > 0)
        return; // no new unit once the run is asked to end

    const auto toBegin = watchedUnits.unitsToBegin (bus->scan(), now());

    if (toBegin.empty())
        return;

    // Opened for a moment only when there is a unit to begin, to tell whether it may be.
    const auto scanned = bus->scanOpening();

    for (auto unit : toBegin)
    {
        for (const auto& seen : scanned)
            if (seen.path == unit.path)
                unit.canBeOpened = seen.canBeOpened;

        startSession (unit);
    }
}

//==============================================================================
UpdateRun::Session* UpdateRun::sessionWithId (UnitWatch::SessionId id)
{
    const auto found = sessions.find (id);
    return found != sessions.end() ? &found->second : nullptr;
}

void UpdateRun::handleAsyncUpdate()
{
    std::vector<UnitWatch::SessionId> running;

    for (const auto& [id, session] : sessions)
        running.push_back (id);

    // A session's last word deletes it: it is looked up again for each event.
    for (const auto id : running)
        for (const auto& event : sessionWithId (id)->runner->takeEvents())
            if (auto* session = sessionWithId (id))
                std::visit ([this, id, session] (const auto& said)
                            { hear (id, *session, said); },
                            event);
}

void UpdateRun::hear (UnitWatch::SessionId id, Session& session, const UnitFound& found)
{
    // Another unit found where the session's was is the one its record and report tell of.
    if (watchedUnits.sessionFoundUnit (id, found.unit) && UnitIdentity::keyOf (found.unit) == UnitIdentity::keyOf (session.unit))
        session.unit = found.unit;
}

void UpdateRun::hear (UnitWatch::SessionId id, Session& session, const StepStarted& started)
{
    if (started.step == UpdateStep::enteringBootloader)
        watchedUnits.sessionRestarting (id);

    if (started.step == UpdateStep::programming)
        session.programmingStarted = now();

    session.unitChanged = true; // every step but the search itself writes to the unit, or waits on one that was
    session.stepReached = started.step;
    report.stepStarted (session.unit, started.step);
}

void UpdateRun::hear (UnitWatch::SessionId, Session& session, const ProgressMade& made)
{
    session.progress = made.progress;
    report.progressChanged (session.unit, made.progress, CommandLineTiming::secondsLeft (session.programmingStarted, made.progress));
}

void UpdateRun::hear (UnitWatch::SessionId id, Session& session, const SessionFinished& finished)
{
    ended (id, session, FinishWords::codeFor (finished.start), nullptr, &finished.start);
}

void UpdateRun::hear (UnitWatch::SessionId id, Session& session, const SessionFailure& failure)
{
    ended (id, session, FailureWords::codeFor (failure), &failure, nullptr);
}

juce::String UpdateRun::messageOf (const Session& session, const SessionFailure& failure, const UnitWatch::Verdict& verdict) const
{
    // A unit alone is told by its path, as it was found; one of several by its place on the bench.
    const auto where = selection.scope() == RunScope::oneUnit ? session.unit.path : UnitIdentity::placeOf (session.unit);

    if (watching && failure.kind != FailureKind::interrupted)
        return FailureWords::watchMessageFor (failure, where, verdict);

    return FailureWords::messageFor (failure, where);
}

void UpdateRun::ended (UnitWatch::SessionId id, const Session& session, ExitCode code, const SessionFailure* failure, const FirmwareStart* start)
{
    const auto now = CommandLineTiming::now();
    const bool unitChanged = failure == nullptr || failure->unitTouched || failure->unitInBootloader;

    // A session --watch stopped before it touched its unit leaves no outcome: that unit was never begun.
    const bool neverBegun = code == ExitCode::interrupted && ! unitChanged;
    const auto ending = neverBegun                                 ? UnitWatch::Ending::stoppedUntouched
                        : code == ExitCode::updated                ? UnitWatch::Ending::updated
                        : code == ExitCode::programmedNotStarted   ? UnitWatch::Ending::notStarted
                        : code == ExitCode::busyWithAnotherUpdater ? UnitWatch::Ending::busy
                                                                   : UnitWatch::Ending::failed;
    const auto* started = start != nullptr ? std::get_if<FirmwareStarts::Started> (start) : nullptr;
    const auto verdict = watchedUnits.sessionEnded (id, ending, now, started != nullptr ? started->firmware : std::nullopt);
    UnitOutcome outcome { session.unit, code, unitChanged, {}, secondsBetween (session.started, now) };

    if (failure != nullptr)
        outcome.message = messageOf (session, *failure, verdict);

    if (start != nullptr)
    {
        outcome.start = *start;

        // Up to date, the unit has nothing more to say; the run's last word says it.
        if (code != ExitCode::updated)
            outcome.message = FinishWords::messageFor (*start, watching);
    }

    const bool counts = ! (watching && neverBegun);

    if (counts)
    {
        outcome.record = recordOf (session, outcome, failure);
        keepRecord (session.unit, *outcome.record);
    }

    sessions.erase (id); // deletes the runner: it has let go of everything
    FreedMemory::giveBack();

    if (counts)
    {
        keepOutcome (outcome, verdict.unit);
        report.unitEnded (outcome, RunVerdict::tallyOf (outcomes));
    }

    if (isDone())
        endNow();
}

UnitRecord UpdateRun::recordOf (const Session& session, const UnitOutcome& outcome, const SessionFailure* failure) const
{
    // Made once and shared by every record: a day's records hold no copies of them.
    static const auto imageSha256 = juce::String (Sha256::hexOf (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    static const auto computer = juce::SystemStats::getComputerName();
    static const juce::String firmware (QuellonVersion::firmware), updater (QuellonVersion::application);
    UnitRecord entry;
    entry.started = session.startedAt;
    entry.ended = UnitRecord::Clock::now();
    entry.unit = session.unit;
    entry.result = JsonReport::resultName (outcome.code, options.action);

    if (failure != nullptr)
        entry.failure = UnitRecord::failureName (failure->kind);

    if (const auto step = failure != nullptr && failure->step.has_value() ? failure->step : session.stepReached)
        entry.step = UpdateReport::name (*step);

    entry.framesConfirmed = session.progress.framesConfirmed;
    entry.framesTotal = session.progress.framesTotal;
    entry.seconds = outcome.seconds;
    entry.firmware = firmware;
    entry.imageSha256 = imageSha256;
    entry.updater = updater;
    entry.computer = computer;
    return entry;
}

void UpdateRun::keepRecord (const FoundUnit& unit, const UnitRecord& entry)
{
    if (records == nullptr)
        return;

    // It never stops nor fails an update: said at once, and in the exit status at the end.
    if (const auto problem = records->keep (entry))
    {
        recordsKept = RunVerdict::Records::notAllKept;
        report.recordNotKept (unit, juce::String::fromUTF8 (records->getName().c_str()), juce::String::fromUTF8 (problem->c_str()));
    }
}

void UpdateRun::keepOutcome (const UnitOutcome& outcome, const std::string& key)
{
    // A unit --watch begins again after a failure has one outcome: its last.
    if (const auto earlier = outcomeOfUnit.find (key); earlier != outcomeOfUnit.end())
        outcomes[earlier->second] = outcome;
    else
    {
        outcomeOfUnit[key] = outcomes.size();
        outcomes.push_back (outcome);
    }
}

void UpdateRun::timerCallback()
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

        std::vector<FoundUnit> unitsAtWork;

        for (const auto& [id, session] : sessions)
            unitsAtWork.push_back (session.unit);

        if (! unitsAtWork.empty())
            report.stopping (unitsAtWork);

        for (auto& [id, session] : sessions)
            session.runner->requestStop();
    }

    if (watching && ++ticks % (scanInterval / timerInterval) == 0)
        pollBus();

    if (isDone())
        endNow();
}
