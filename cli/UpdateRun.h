#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/CommandLineTiming.h"
#include "cli/RecordFile.h"
#include "cli/RunVerdict.h"
#include "cli/StopRequests.h"
#include "cli/UnitSelection.h"
#include "cli/UnitWatch.h"
#include "cli/UpdateReport.h"
#include "engine/SessionRunner.h"
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <optional>

/**
    quellon-update's work, for one unit or many: chooses the units (UnitSelection), runs a
    session for each, side by side, and turns the sessions' events into the report's events and
    one exit status. --watch updates each unit as it is plugged in, until Ctrl-C.

    Each session finds its unit by where it is plugged in, whenever that is known, and follows it
    through its restart by itself. Runs JUCE's message loop, which delivers the sessions' events;
    no display is used.
*/
class UpdateRun : private juce::AsyncUpdater,
                  private juce::Timer
{
public:
    /** Each session, and the run's own look at the bus, works on a platform makePlatform makes.
        With a record file, each unit's attempt is appended to it as it ends. */
    UpdateRun (const CommandLineOptions& options, UpdateReport& report, SessionPlatformFactory makePlatform, RecordFile* records = nullptr);
    ~UpdateRun() override;

    /** --list: every Quellon connected (after --wait, if none is yet). */
    ExitCode list();

    /** The units the options choose, updated; under --watch, each as it is plugged in. */
    ExitCode update();

private:
    /** A unit being updated, by its session's id. */
    struct Session
    {
        FoundUnit unit;
        UnitRecord::Clock::time_point startedAt; // for the record
        std::optional<UpdateStep> stepReached;
        ProgrammingProgress progress;
        std::unique_ptr<SessionRunner> runner;
        CommandLineTiming::Time started, programmingStarted;
        bool unitChanged = false;
    };

    /** Ends the run at once, as the system's problem, when its USB HID support could not start. */
    std::optional<ExitCode> refuseWithoutHidSupport();
    /** Scans, waiting up to --wait seconds for a unit the options name to appear. */
    std::vector<FoundUnit> findUnits();
    ExitCode updateChosen();
    /** Why nothing among found is to be updated, Ctrl-C included. */
    std::optional<UnitSelection::Refusal> refusalOf (const std::vector<FoundUnit>& found) const;
    ExitCode watch();
    void startSession (const FoundUnit& unit);
    void noteMissingSerialNumbers (const std::vector<FoundUnit>& chosen);
    Session* sessionWithId (UnitWatch::SessionId id);
    /** failure: how it failed; start: how its new firmware's start was seen, once programmed. */
    void ended (UnitWatch::SessionId id, const Session& session, ExitCode code, const SessionFailure* failure, const FirmwareStart* start);
    juce::String messageOf (const Session& session, const SessionFailure& failure, const UnitWatch::Verdict& verdict) const;
    /** unitKey: the same for every attempt at one unit (UnitWatch::Verdict::unit). */
    void keepOutcome (const UnitOutcome& outcome, const std::string& unitKey);
    /** The attempt as --record keeps it, whether or not it is kept. */
    UnitRecord recordOf (const Session& session, const UnitOutcome& outcome, const SessionFailure* failure) const;
    /** Appends the attempt to the record file, before its result is reported. */
    void keepRecord (const FoundUnit& unit, const UnitRecord& entry);
    void runUntilDone();
    void endNow();
    void recordStoppedSessions();
    /** The run's last word, with the exit status it reports. */
    ExitCode finish (RunVerdict::Units units);
    double secondsSinceStart() const;

    void pollBus();
    bool isDone() const;

    /** Takes what the sessions have to say; their workers ask for this when they have any. */
    void handleAsyncUpdate() override;
    void hear (UnitWatch::SessionId id, Session& session, const UnitFound& found);
    void hear (UnitWatch::SessionId id, Session& session, const StepStarted& started);
    void hear (UnitWatch::SessionId id, Session& session, const ProgressMade& made);
    void hear (UnitWatch::SessionId id, Session& session, const SessionFinished& finished);
    void hear (UnitWatch::SessionId id, Session& session, const SessionFailure& failure);

    /** Watches for Ctrl-C and hang-ups, and under --watch polls the bus. */
    void timerCallback() override;

    const CommandLineOptions& options;
    const SessionPlatformFactory makePlatform;
    const std::unique_ptr<SessionPlatform> bus; // what the run scans
    const UnitSelection selection;
    UpdateReport& report;
    RecordFile* const records;
    RunVerdict::Records recordsKept = RunVerdict::Records::kept;
    StopRequests stopRequests;
    std::map<UnitWatch::SessionId, Session> sessions;
    UnitWatch watchedUnits; // --watch
    UnitWatch::SessionId lastSessionId = 0;
    std::vector<UnitOutcome> outcomes; // one per unit: a unit --watch updated again keeps its last
    std::map<std::string, size_t> outcomeOfUnit; // by UnitWatch::Verdict::unit
    bool watching = false;
    int interruptsSeen = 0;
    int hangUpsAtStart = 0;
    int ticks = 0;
    bool dispatching = false;
    CommandLineTiming::Time started;
};
