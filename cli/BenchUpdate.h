#pragma once

#include "cli/BenchReport.h"
#include "cli/CommandLineOptions.h"
#include "cli/StopRequests.h"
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
        FoundQuellon unit;
        std::unique_ptr<SessionRunner> runner;
        double startedMs = 0.0, programmingStartedMs = 0.0;
        bool unitChanged = false;
    };

    /** A unit --watch has updated (or tried to), not to be updated again until it is unplugged. */
    struct MetUnit
    {
        FoundQuellon unit;
        double lastSeenMs = 0.0;
    };

    /** The key a unit is known by: where it is plugged in, else its serial number, else its path. */
    static juce::String keyOf (const FoundQuellon& unit);

    std::vector<FoundQuellon> findQuellons();
    std::vector<FoundQuellon> choose (const std::vector<FoundQuellon>& found);
    void startSession (const FoundQuellon& unit);
    Session* sessionOf (SessionRunner& runner);
    void ended (SessionRunner& runner, ExitCode code, const juce::String& message, bool unitChanged);
    void runUntilDone();
    void endNow();
    void recordStoppedSessions();
    ExitCode codeOfChosen() const;
    ExitCode codeOfWatch() const;
    juce::String messageFor (ExitCode code) const;

    void pollBus();
    bool isNewUnit (const FoundQuellon& quellon, double now);
    bool isDone() const;

    void sessionStepStarted (SessionRunner&, UpdateStep step) override;
    void sessionProgressed (SessionRunner&, const ProgrammingProgress& progress) override;
    void sessionFinished (SessionRunner&) override;
    void sessionFailed (SessionRunner&, const SessionFailure& failure) override;

    /** Watches for Ctrl-C and hang-ups, and under --watch polls the bus. */
    void timerCallback() override;

    const CommandLineOptions& options;
    BenchReport& report;
    StopRequests stopRequests;
    std::map<juce::String, std::unique_ptr<Session>> sessions; // by unit key
    std::map<juce::String, MetUnit> metUnits; // --watch: by unit key
    std::vector<UnitOutcome> outcomes;
    UnitTally tally;
    bool watching = false;
    int interruptsSeen = 0;
    int hangUpsAtStart = 0;
    int ticks = 0;
    bool dispatching = false;
    double startedMs = 0.0;
};
