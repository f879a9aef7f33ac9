#pragma once

#include "cli/UnitOutcome.h"
#include "device/SessionEvent.h"

#include <vector>

/**
    How quellon-update tells what happens when it updates several Quellons side by side
    (--all, --serial, --watch): every event names its unit. As text for a person
    (HumanBenchReport) or as JSON for a program (JsonBenchReport).
*/
class BenchReport
{
public:
    virtual ~BenchReport() = default;

    virtual void waitingForQuellon (double seconds) = 0;
    /** --watch has begun: it updates each Quellon as it is plugged in. */
    virtual void watching() = 0;

    virtual void unitStarted (const FoundQuellon& unit) = 0;
    virtual void stepStarted (const FoundQuellon& unit, UpdateStep step) = 0;
    /** secondsLeft is negative while there is nothing to estimate it from. */
    virtual void progressChanged (const FoundQuellon& unit, const ProgrammingProgress& progress, double secondsLeft) = 0;
    /** tally counts every unit ended so far, this one included. */
    virtual void unitEnded (const UnitOutcome& outcome, const UnitTally& tally) = 0;

    /** Asked to stop: each session stops as soon as its unit is in a known state. */
    virtual void stopping() = 0;

    /** The last word: every unit's outcome, what happened overall and what to do. */
    virtual void finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds) = 0;
};
