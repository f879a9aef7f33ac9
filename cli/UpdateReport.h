#pragma once

#include "cli/ExitCode.h"
#include "cli/UnitOutcome.h"
#include "core/SessionEvent.h"
#include "engine/UnitScanner.h"
#include <juce_core/juce_core.h>

#include <vector>

/** Whether a run may update several units (--all, --serial, --watch) or updates one at most. */
enum class RunScope
{
    oneUnit,
    severalUnits
};

/**
    How quellon-update tells what it does, one unit or several: as text for a person
    (HumanReport) or as one JSON object per line for a program (JsonReport). Every event about
    a unit names it.
*/
class UpdateReport
{
public:
    virtual ~UpdateReport() = default;

    /** --list, or a refusal to choose among several: every Quellon seen. */
    virtual void listed (const std::vector<FoundUnit>& quellons) = 0;

    virtual void waitingForQuellon (double seconds) = 0;
    /** --watch has begun: it updates each Quellon as it is plugged in. */
    virtual void watching() = 0;

    virtual void unitStarted (const FoundUnit& unit) = 0;
    virtual void stepStarted (const FoundUnit& unit, UpdateStep step) = 0;
    /** secondsLeft is negative while there is nothing to estimate it from. */
    virtual void progressChanged (const FoundUnit& unit, const ProgrammingProgress& progress, double secondsLeft) = 0;
    /** tally counts every unit ended so far, this one included. */
    virtual void unitEnded (const UnitOutcome& outcome, const UnitTally& tally) = 0;

    /** The record of a unit's attempt could not be appended to --record's file: why, in the system's words. */
    virtual void recordNotKept (const FoundUnit& unit, const juce::String& file, const juce::String& reason) = 0;

    /** Asked to stop: each session stops as soon as its unit is in a known state. */
    virtual void stopping (const std::vector<FoundUnit>& unitsAtWork) = 0;

    /** The last word: every unit's outcome, what happened overall and what to do. */
    virtual void finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds) = 0;

    /** The words for each step, as a person reads them. */
    static juce::String describe (UpdateStep step);
    /** The words for each step in JSON. */
    static juce::String name (UpdateStep step);
    /** A USB release number as --list shows it: "1.02" (bcdDevice, the major in its high byte). */
    static juce::String releaseText (int releaseNumber);
};
