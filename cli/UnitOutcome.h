#pragma once

#include "cli/ExitCode.h"
#include "cli/UnitRecord.h"
#include "core/SessionEvent.h"
#include "engine/UnitScanner.h"
#include <juce_core/juce_core.h>

#include <optional>

/** How the update of one unit of several ended. */
struct UnitOutcome
{
    FoundUnit unit; // as it was first found: where it is plugged in, its serial number
    ExitCode code = ExitCode::updated; // what its update would have exited with alone
    bool unitChanged = false; // anything was written to it, or it was left in its bootloader
    juce::String message; // what happened and what to do; empty once it is up to date
    double seconds = 0.0;
    std::optional<FirmwareStart> start {}; // once its image is programmed: how the start of its new firmware was seen
    std::optional<UnitRecord> record {}; // the attempt, as --record keeps it; none for a unit not met, or stopped at once
};

/** The running count of a bench: units updated, and units that were not. */
struct UnitTally
{
    int updated = 0;
    int notUpdated = 0;
};
