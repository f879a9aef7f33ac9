#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/StopRequests.h"
#include "cli/UpdateReport.h"
#include "device/SessionRunner.h"

#include <memory>
#include <optional>

/**
    quellon-update's work: finds the Quellon, runs one update session on it, and turns the
    session's events into the report's events and an exit status.

    Runs JUCE's message loop, which delivers the session's events; no display is used.
*/
class CommandLineUpdate : private SessionListener,
                          private juce::Timer
{
public:
    CommandLineUpdate (const CommandLineOptions& options, UpdateReport& report);
    ~CommandLineUpdate() override;

    /** --list: every Quellon connected (after --wait, if none is yet). */
    ExitCode list();

    /** Finds the Quellon, updates it and says how that went. */
    ExitCode update();

private:
    /** Scans, waiting up to --wait seconds for a first Quellon to appear. */
    std::vector<FoundQuellon> findQuellons();
    /** The Quellon to update, or nothing (the result is then set). */
    std::optional<FoundQuellon> choose (const std::vector<FoundQuellon>& found);
    /** --device names a unit by its path or by its location. */
    bool isNamedByDevice (const FoundQuellon& quellon) const;
    void startSession();
    ExitCode runUntilEnded();
    void end (ExitCode code, const juce::String& message);
    juce::String failureMessage (const SessionFailure& failure) const;
    ExitCode failureCode (const SessionFailure& failure) const;
    juce::String resumeAdvice (bool unitChanged) const;
    double secondsSince (double startMs) const;

    void sessionStepStarted (SessionRunner&, UpdateStep step) override;
    void sessionProgressed (SessionRunner&, const ProgrammingProgress& progress) override;
    void sessionFinished (SessionRunner&) override;
    void sessionFailed (SessionRunner&, const SessionFailure& failure) override;

    /** Watches for Ctrl-C: the first asks the session to stop at a safe point, a second stops it now. */
    void timerCallback() override;

    const CommandLineOptions& options;
    UpdateReport& report;
    std::unique_ptr<SessionRunner> session;

    FoundQuellon chosen;
    bool unitChanged = false; // the Quellon has been told to leave its firmware, or written to
    double startedMs = 0.0, programmingStartedMs = 0.0;
    StopRequests stopRequests;
    int interruptsSeen = 0;
    bool dispatching = false;
    std::optional<ExitCode> result;
    juce::String resultMessage;
};
