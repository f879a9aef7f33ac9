// How a run ends, from its units' outcomes alone: its exit status and its last word, in a table.

#include "cli/RunVerdict.h"

#include <QuellonVersion.h>
#include <gtest/gtest.h>

namespace
{
using Units = RunVerdict::Units;
using Records = RunVerdict::Records;

// The values go in by position, so they depend on the order of UnitOutcome's members. unitChanged
// is true by default; a row passes false for a unit that was left untouched, which matters most
// for an interrupted one.
UnitOutcome outcome (ExitCode code, bool unitChanged = true, const char* message = "")
{
    return { {}, code, unitChanged, message, 10.0 };
}

// Must stay above verdictCases: the objects of one file are initialised in the order they are
// defined, and the table's messages are built from this string at start-up.
const juce::String firmware (QuellonVersion::firmware);
// Expected after the success message and one space, never after the count of units updated and
// not.
const juce::String recordIncomplete ("The --record file lacks a record said above (status 8).");

// One row: the four arguments of RunVerdict::of, then the status and message it must return.
struct VerdictCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char* name;
    std::vector<UnitOutcome> outcomes;
    // Decides how two outcomes weigh. A busy unit beside an updated one gives
    // busyWithAnotherUpdater when chosen but updateFailed when watched, and an interrupted unit
    // that was not changed ends a chosen run as interrupted but leaves a watched one as updated.
    Units units;
    // Decides the wording, not the status: under severalUnits even a single outcome is told as a
    // count, as in OneUnitOfAllNotOpenable, which keeps its unit's noQuellon status but not its
    // "No access." message.
    RunScope scope;
    // notAllKept turns a status of updated into recordIncomplete; a failure keeps its own status
    // and message.
    Records records;
    ExitCode code;
    // Compared whole, so the singular and plural count too: "1 Quellon", but "0 Quellons" and "2
    // Quellons".
    juce::String message;
};

// With several chosen units the gravest outcome gives the status: interrupted comes before
// updateFailed, and updateFailed before busy. programmedNotStarted among several is reported as
// updateFailed. The message counts every outcome that is not updated as "not", even where the
// status is still updated, as in WatchedStoppedUntouched.
const VerdictCase verdictCases[] = {
    // One unit's status and words are its own, whichever option chose it.
    { "OneUnitUpdated", { outcome (ExitCode::updated) }, Units::chosen, RunScope::oneUnit, Records::kept, ExitCode::updated, "The Quellon is up to date: firmware " + firmware + " is programmed and started." },
    { "OneUnitBusy", { outcome (ExitCode::busyWithAnotherUpdater, false, "Busy.") }, Units::chosen, RunScope::oneUnit, Records::kept, ExitCode::busyWithAnotherUpdater, "Busy." },
    { "OneUnitOfAllNotOpenable", { outcome (ExitCode::noQuellon, false, "No access.") }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::noQuellon, "0 Quellons updated, 1 not: see each one above for what to do." },

    { "SeveralAllUpdated", { outcome (ExitCode::updated), outcome (ExitCode::updated) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::updated, "2 Quellons up to date: firmware " + firmware + " is programmed and started." },
    { "SeveralOneFailed", { outcome (ExitCode::updated), outcome (ExitCode::updateFailed) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::updateFailed, "1 Quellon updated, 1 not: see each one above for what to do." },
    { "SeveralOneNotStarted", { outcome (ExitCode::updated), outcome (ExitCode::programmedNotStarted) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::updateFailed, "1 Quellon updated, 1 not: see each one above for what to do." },
    { "SeveralOneBusy", { outcome (ExitCode::updated), outcome (ExitCode::busyWithAnotherUpdater, false) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::busyWithAnotherUpdater, "1 Quellon updated, 1 not: see each one above for what to do." },
    { "SeveralBusyAndFailed", { outcome (ExitCode::busyWithAnotherUpdater, false), outcome (ExitCode::updateFailed) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::updateFailed, "0 Quellons updated, 2 not: see each one above for what to do." },
    { "SeveralOneInterrupted", { outcome (ExitCode::updateFailed), outcome (ExitCode::interrupted, false) }, Units::chosen, RunScope::severalUnits, Records::kept, ExitCode::interrupted, "0 Quellons updated, 2 not: see each one above for what to do." },

    // A record not kept shows only where every unit was updated.
    { "UpdatedRecordNotKept", { outcome (ExitCode::updated), outcome (ExitCode::updated) }, Units::chosen, RunScope::severalUnits, Records::notAllKept, ExitCode::recordIncomplete, "2 Quellons up to date: firmware " + firmware + " is programmed and started. " + recordIncomplete },
    { "OneUnitUpdatedRecordNotKept", { outcome (ExitCode::updated) }, Units::chosen, RunScope::oneUnit, Records::notAllKept, ExitCode::recordIncomplete, "The Quellon is up to date: firmware " + firmware + " is programmed and started. " + recordIncomplete },
    { "FailedRecordNotKept", { outcome (ExitCode::updated), outcome (ExitCode::updateFailed) }, Units::chosen, RunScope::severalUnits, Records::notAllKept, ExitCode::updateFailed, "1 Quellon updated, 1 not: see each one above for what to do." },
    { "WatchedRecordNotKept", { outcome (ExitCode::updated) }, Units::watched, RunScope::severalUnits, Records::notAllKept, ExitCode::recordIncomplete, "1 Quellon up to date: firmware " + firmware + " is programmed and started. " + recordIncomplete },

    // Ctrl-C is --watch's normal end: only an update stopped midway makes it an interruption.
    { "WatchedNone", {}, Units::watched, RunScope::severalUnits, Records::kept, ExitCode::updated, "No Quellon was plugged in." },
    { "WatchedUpdated", { outcome (ExitCode::updated) }, Units::watched, RunScope::severalUnits, Records::kept, ExitCode::updated, "1 Quellon up to date: firmware " + firmware + " is programmed and started." },
    { "WatchedStoppedUntouched", { outcome (ExitCode::updated), outcome (ExitCode::interrupted, false) }, Units::watched, RunScope::severalUnits, Records::kept, ExitCode::updated, "1 Quellon updated, 1 not: see each one above for what to do." },
    { "WatchedStoppedMidway", { outcome (ExitCode::updateFailed), outcome (ExitCode::interrupted) }, Units::watched, RunScope::severalUnits, Records::kept, ExitCode::interrupted, "0 Quellons updated, 2 not: see each one above for what to do." },
    { "WatchedOneBusy", { outcome (ExitCode::updated), outcome (ExitCode::busyWithAnotherUpdater, false) }, Units::watched, RunScope::severalUnits, Records::kept, ExitCode::updateFailed, "1 Quellon updated, 1 not: see each one above for what to do." },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// VerdictCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo (const VerdictCase& row, std::ostream* out)
{
    *out << row.name;
}

// Holds no state; it only gives the test GetParam(), so the rows cannot affect one another.
class RunVerdicts : public testing::TestWithParam<VerdictCase>
{
};
} // namespace

// Runs once for each row, so one wrong row fails under its own name and the others still run.
TEST_P (RunVerdicts, FollowFromTheOutcomes)
{
    const auto& row = GetParam();
    const auto verdict = RunVerdict::of (row.outcomes, row.units, row.scope, row.records);

    // Both checks are EXPECT, so a row with a wrong status still shows its message as well.
    EXPECT_EQ (verdict.code, row.code);
    EXPECT_EQ (verdict.message, row.message);
}

// The last argument names each test after its row, as in
// Table/RunVerdicts.FollowFromTheOutcomes/OneUnitBusy, instead of by its index, so that rows can
// be added or moved without renaming the others.
INSTANTIATE_TEST_SUITE_P (Table, RunVerdicts, testing::ValuesIn (verdictCases), [] (const auto& info)
                          { return std::string (info.param.name); });
