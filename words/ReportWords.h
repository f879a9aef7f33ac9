#pragma once

/** What quellon-update tells a person as a run goes on, apart from the steps, failures and
    finishes, which have tables of their own. */
namespace ReportWords
{
// --list: a line a unit; the two modes are as wide as each other, so that the paths line up.
constexpr const char* listedInBootloader = "bootloader ";
constexpr const char* listedRunningFirmware = "application";
constexpr const char* listedAt = "at";
constexpr const char* listedSerial = "serial";
constexpr const char* listedRelease = "release";
constexpr const char* listedNoAccess = "(no access)";

/** --wait, before any Quellon is there. */
constexpr const char* waiting = "Waiting up to {seconds} s for a Quellon to be connected...";

// How a unit was found: {mode} of the lines below.
constexpr const char* inBootloader = "in its bootloader";
constexpr const char* runningFirmware = "running its firmware";
/** A single run's unit. */
constexpr const char* found = "Found a Quellon {mode} at {path}";
/** After found, when the unit has a serial number. */
constexpr const char* foundSerial = " (serial {serial})";
/** One unit of several, into a pipe. */
constexpr const char* foundOfSeveral = "found {mode} at {path}";

// The progress line.
constexpr const char* frames = "frames";
constexpr const char* timeLeft = "left";

/** At the first Ctrl-C. */
constexpr const char* stopping = "Stopping once the Quellon has answered the command on its way (Ctrl-C again to stop at once)...";
constexpr const char* stoppingSeveral = "Stopping each update once its Quellon has answered the command on its way (Ctrl-C again to stop at once)...";

// The summary of several units: its columns, and each unit's result in a word or two
// (updated and not started: the finish words').
constexpr const char* unitColumn = "Unit";
constexpr const char* resultColumn = "Result";
constexpr const char* secondsColumn = "Seconds";
constexpr const char* busyResult = "busy, untouched";
constexpr const char* notFoundResult = "not found";
constexpr const char* stoppedResult = "stopped";
constexpr const char* systemProblemResult = "system problem";
constexpr const char* failedResult = "FAILED";
/** After a unit's words in the summary, where it needs updating again. */
constexpr const char* aloneAdvice = "To update this unit alone: quellon-update --device {where}";

/** After each unit's end, of several: {updated} and {notUpdated} units so far. */
constexpr const char* tally = "({updated} updated, {notUpdated} not)";
} // namespace ReportWords
