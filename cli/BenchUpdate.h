#pragma once

#include "cli/BenchReport.h"
#include "cli/CommandLineOptions.h"
#include "cli/StopRequests.h"
#include "cli/UnitWatch.h"
#include "device/SessionRunner.h"

#include <map>
#include <memory>
#include <optional>

/**
    quellon-update on a service bench: several Quellons, each updated by a session of its own,
    side by side. --all and --serial update the units connected now; --watch updates each unit
    as it is plugged in, until Ctrl-C.

    It only chooses units, starts their sessions and keeps their outcomes: each session finds
    its unit by where it is plugged in and follows it through its restart by itself.
*/
class BenchUpdate : private SessionListener,
                    private juce::Timer
{
public:
    BenchUpdate (const CommandLineOptions& options, BenchReport& report);
    ~BenchUpdate() override;

    /** --all, --serial: every unit chosen, updated at once. */
    ExitCode updateChosen();

    /** --watch: each unit as it is plugged in, until Ctrl-C. */
    ExitCode watch();

private:
    /** A unit being updated. */
    struct Session
    {
        UnitWatch::SessionId id = 0;
        FoundQuellon unit;
        std::unique_ptr<SessionRunner> runner;
        double startedMs = 0.0, programmingStartedMs = 0.0;
        bool unitChanged = false;
    };

    std::vector<FoundQuellon> findQuellons();
    std::vector<FoundQuellon> choose (const std::vector<FoundQuellon>& found);
    void startSession (const FoundQuellon& unit);
    Session* sessionOf (SessionRunner& runner);
    void ended (SessionRunner& runner, ExitCode code, const SessionFailure* failure);
    juce::String messageOf (const Session& session, const SessionFailure& failure, const UnitWatch::Verdict& verdict) const;
    /** unitKey: the same for every attempt at one unit (UnitWatch::Verdict::unit). */
    void keepOutcome (const UnitOutcome& outcome, const juce::String& unitKey);
    void runUntilDone();
    void endNow();
    void recordStoppedSessions();
    ExitCode codeOfChosen() const;
    ExitCode codeOfWatch() const;
    juce::String messageFor (ExitCode code) const;

    void pollBus();
    bool isDone() const;

    void sessionFoundUnit (SessionRunner&, const FoundQuellon& unit) override;
    void sessionStepStarted (SessionRunner&, UpdateStep step) override;
    void sessionProgressed (SessionRunner&, const ProgrammingProgress& progress) override;
    void sessionFinished (SessionRunner&) override;
    void sessionFailed (SessionRunner&, const SessionFailure& failure) override;

    /** Watches for Ctrl-C and hang-ups, and under --watch polls the bus. */
    void timerCallback() override;

    const CommandLineOptions& options;
    BenchReport& report;
    StopRequests stopRequests;
    std::map<juce::String, std::unique_ptr<Session>> sessions; // by UnitIdentity::keyOf
    UnitWatch watchedUnits; // --watch
    UnitWatch::SessionId lastSessionId = 0;
    std::vector<UnitOutcome> outcomes; // one per unit: a unit --watch updated again keeps its last
    std::map<juce::String, size_t> outcomeOfUnit; // by UnitWatch::Verdict::unit
    UnitTally tally;
    bool watching = false;
    int interruptsSeen = 0;
    int hangUpsAtStart = 0;
    int ticks = 0;
    bool dispatching = false;
    double startedMs = 0.0;
};
