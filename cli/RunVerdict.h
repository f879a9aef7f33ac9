#pragma once

#include "cli/ExitCode.h"
#include "cli/UnitOutcome.h"
#include "cli/UpdateReport.h"
#include <juce_core/juce_core.h>

#include <vector>

/**
    How a run that updated units ends, from its units' outcomes alone: its exit status and its
    last word. The same outcomes always give the same verdict.
*/
struct RunVerdict
{
    /** The units the options chose (one, --all, --serial), or those --watch met. */
    enum class Units
    {
        chosen,
        watched
    };

    /** Whether every record --record was to keep is on the disk. */
    enum class Records
    {
        kept,
        notAllKept
    };

    ExitCode code = ExitCode::updated;
    juce::String message;

    static RunVerdict of (const std::vector<UnitOutcome>& outcomes, Units units, RunScope scope, Records records);

    /** Units updated, and units that were not. */
    static UnitTally tallyOf (const std::vector<UnitOutcome>& outcomes);

private:
    static ExitCode codeOfChosen (const std::vector<UnitOutcome>& outcomes);
    static ExitCode codeOfWatched (const std::vector<UnitOutcome>& outcomes);
    static juce::String messageFor (ExitCode code, const std::vector<UnitOutcome>& outcomes, RunScope scope);
};
