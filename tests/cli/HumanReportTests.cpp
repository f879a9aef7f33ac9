// What a person reads, one unit or several, with the report fed the run's events by hand:
// no process, no session, no device. CommandLineTests checks only that the whole program's
// report reaches the stream it belongs on.

#include "cli/HumanReport.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace
{
// Builds a unit as a scan might have found it, openable and with no more than the values given.
// The release number and product name keep their defaults; a test that shows them sets them
// afterwards, as playUpdate() and listedUnit() do.
FoundUnit unit (const std::string& path, const std::string& location, const std::string& serial, bool inBootloader = false)
{
    FoundUnit found;
    found.path = path;
    found.location = location;
    found.serialNumber = serial;
    found.inBootloader = inBootloader;
    found.canBeOpened = true;
    return found;
}

// The total is fixed at 100 frames, so a frame count is also its percentage: progress (15) is {
// 0.15, 15, 100 }.
ProgrammingProgress progress (int framesConfirmed)
{
    return { framesConfirmed / 100.0, framesConfirmed, 100 };
}

/** The events of a run that updates units side by side, each unit a step behind the one before. */
void playUpdate (UpdateReport& report, const std::vector<FoundUnit>& units, const juce::String& closing)
{
    // Every unit is announced before the first step of any, as when they run side by side. With
    // several units the expected text therefore opens with all the "found" lines.
    for (const auto& each : units)
        report.unitStarted (each);

    // The step is the outer loop and the unit the inner one, so lines of different units
    // alternate. A report that kept one state for all its units, not one for each, would show it
    // here.
    for (const auto step : { UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming })
        for (const auto& each : units)
            report.stepStarted (each, step);

    // The four counts try the rule of one line per tenth. 5 is short of the first tenth and writes
    // nothing, 15 writes "10 % (15/100 frames)", 16 is still in that tenth and writes nothing, and
    // 100 skips the tenths between and writes a single line. The -1.0 says that there is no
    // estimate of the time left.
    for (const auto frames : { 5, 15, 16, 100 })
        for (const auto& each : units)
            report.progressChanged (each, progress (frames), -1.0);

    // Kept until the end because finished() takes all the outcomes again: the summary table and
    // the median are made from them.
    std::vector<UnitOutcome> outcomes;
    UnitTally tally;

    for (const auto& each : units)
    {
        // A copy, so that the outcome still names the unit by the path it was found under while
        // the firmware start carries the new one.
        auto back = each; // its firmware, seen back under another path
        back.path += "b";
        // Read by its hexadecimal digits: 0x0102 is shown as "release 1.02". In these tables only
        // the one-unit text repeats it once the unit is back.
        back.releaseNumber = 0x0102;
        outcomes.push_back ({ each, ExitCode::updated, true, {}, 2.0, FirmwareStarts::Started { back } });
        // Counted before unitEnded(), since the unit's line shows the tally with that unit in it:
        // the first of two reads "(1 updated, 0 not)", the second "(2 updated, 0 not)".
        ++tally.updated;
        report.unitEnded (outcomes.back(), tally);
    }

    // The whole run lasts 2.0 s, as long as each unit, because the units overlap. The hourly rate
    // comes from this figure: two units in 2.0 s make 2 * 3600 / 2.0 = 3600 an hour, one unit
    // makes 1800.
    report.finished (ExitCode::updated, closing, outcomes, 2.0);
}

/** What the report wrote, the clock time that starts a line left out (its hour has one digit
    before ten). */
std::string withoutClockTimes (const std::ostringstream& stream)
{
    // The multiline flag lets ^ match at the start of each line, not just at the start of the
    // text. The two spaces after the time go with it, and a line without a time, such as one of
    // the summary, stays as it is. The one-unit tests further down compare the stream without this
    // step, so a clock time in one-unit output would fail them.
    return std::regex_replace (stream.str(), std::regex ("^[0-9]{1,2}:[0-9]{2}:[0-9]{2}  ", std::regex::multiline), "");
}

// These two are defined ahead of pipeCases on purpose: objects at namespace scope are initialised
// in the order they are written, and the table copies both.
const auto unitA = unit ("/dev/hidraw3", "1-3", "QSIM1000");
const auto unitB = unit ("/dev/hidraw4", "1-4", "QSIM1001");

// One run into a pipe and the full text it must give. The events are the same for each row, from
// playUpdate(); a row varies the scope, the units and the closing words.
struct PipeCase
{
    const char* name;
    // The scope, not the number of units, picks the form of the output: the first and the last row
    // both update unitA alone, yet only the last has labels, a tally and a summary.
    RunScope scope;
    std::vector<FoundUnit> units;
    // Handed to finished(). With several units it is the last line; with one, the line about the
    // firmware coming back follows it.
    const char* closing;
    const char* expected;
};

// The expected text is compared to the letter, spaces included. The first column of the summary is
// as wide as the longest label plus two spaces, here 13 + 2 for "1-3  QSIM1000", and the seconds
// are aligned on the right.
const PipeCase pipeCases[] = {
    { "oneUnit", RunScope::oneUnit, { unitA }, "Up to date.", "Found a Quellon running its firmware at /dev/hidraw3 (serial QSIM1000)\n"
                                                              "Checking the device\n"
                                                              "Erasing\n"
                                                              "Programming\n"
                                                              "Programming: 10 % (15/100 frames)\n"
                                                              "Programming: 100 % (100/100 frames)\n"
                                                              "Up to date.\n"
                                                              "The Quellon came back running its firmware (release 1.02).\n" },
    { "severalUnits", RunScope::severalUnits, { unitA, unitB }, "2 up to date.", "1-3  QSIM1000: found running its firmware at /dev/hidraw3\n"
                                                                                 "1-4  QSIM1001: found running its firmware at /dev/hidraw4\n"
                                                                                 "1-3  QSIM1000: Checking the device\n"
                                                                                 "1-4  QSIM1001: Checking the device\n"
                                                                                 "1-3  QSIM1000: Erasing\n"
                                                                                 "1-4  QSIM1001: Erasing\n"
                                                                                 "1-3  QSIM1000: Programming\n"
                                                                                 "1-4  QSIM1001: Programming\n"
                                                                                 "1-3  QSIM1000: Programming: 10 % (15/100 frames)\n"
                                                                                 "1-4  QSIM1001: Programming: 10 % (15/100 frames)\n"
                                                                                 "1-3  QSIM1000: Programming: 100 % (100/100 frames)\n"
                                                                                 "1-4  QSIM1001: Programming: 100 % (100/100 frames)\n"
                                                                                 "1-3  QSIM1000  updated  2.0 s  (1 updated, 0 not)\n"
                                                                                 "1-4  QSIM1001  updated  2.0 s  (2 updated, 0 not)\n"
                                                                                 "\n"
                                                                                 "Unit           Result            Seconds\n"
                                                                                 "1-3  QSIM1000  updated               2.0\n"
                                                                                 "1-4  QSIM1001  updated               2.0\n"
                                                                                 "\n"
                                                                                 "2 updated, 0 not; a unit took 2.0 s (median), 3600 units an hour.\n"
                                                                                 "2 up to date.\n" },
    // --all or --serial that find one unit write as the bench does: a log reads the same whatever the count.
    { "severalUnitsOfWhichOne", RunScope::severalUnits, { unitA }, "1 up to date.", "1-3  QSIM1000: found running its firmware at /dev/hidraw3\n"
                                                                                    "1-3  QSIM1000: Checking the device\n"
                                                                                    "1-3  QSIM1000: Erasing\n"
                                                                                    "1-3  QSIM1000: Programming\n"
                                                                                    "1-3  QSIM1000: Programming: 10 % (15/100 frames)\n"
                                                                                    "1-3  QSIM1000: Programming: 100 % (100/100 frames)\n"
                                                                                    "1-3  QSIM1000  updated  2.0 s  (1 updated, 0 not)\n"
                                                                                    "\n"
                                                                                    "Unit           Result            Seconds\n"
                                                                                    "1-3  QSIM1000  updated               2.0\n"
                                                                                    "\n"
                                                                                    "1 updated, 0 not; a unit took 2.0 s (median), 1800 units an hour.\n"
                                                                                    "1 up to date.\n" },
};

// Holds no state and serves only to carry the row. The plain tests below that use the same suite
// name do not derive from it; the rows run under the prefix "Table/", which keeps the two groups
// apart.
class HumanReportIntoAPipe : public testing::TestWithParam<PipeCase>
{
};

TEST_P (HumanReportIntoAPipe, WritesALinePerStepAndTenthOfEachUnit)
{
    const auto& row = GetParam();
    // Two streams, so that a line sent to the wrong one fails the test even if its words are
    // right.
    std::ostringstream out, err;
    // Both flags are false for a pipe; the terminal test passes true for both.
    HumanReport report (out, err, row.scope, false, false, []
                        { return 80; });

    playUpdate (report, row.units, row.closing);

    EXPECT_EQ (withoutClockTimes (out), row.expected);
    // Each row ends as updated, so the closing words belong on standard output and nothing may
    // reach standard error.
    EXPECT_EQ (err.str(), "");
}

// The row's name ends the test's name, which lets one row be run by a filter. GoogleTest accepts
// only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P (Table, HumanReportIntoAPipe, testing::ValuesIn (pipeCases), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (HumanReportOnATerminal, RedrawsOneLineForOneUnitAndALineForEachOfSeveral)
{
    // What to look for in the terminal's output. The text is searched for marks rather than
    // compared whole, so the drawing may change in its details without touching this test.
    struct Row
    {
        RunScope scope;
        std::vector<FoundUnit> units;
        // Whether an escape sequence must appear at all. A single line can be redrawn without one;
        // a block with a line for each unit cannot.
        bool movesTheCursorUp;
        // Whether the unit's label stands before its bar. On a terminal two spaces part it from
        // "Programming", where the pipe's lines have a colon, so this search would not match the
        // pipe's form.
        bool showsPrefixes;
    };

    const Row rows[] = {
        { RunScope::oneUnit, { unitA }, false, false },
        { RunScope::severalUnits, { unitA, unitB }, true, true },
    };

    for (const auto& row : rows)
    {
        std::ostringstream out, err;
        HumanReport report (out, err, row.scope, true, true, []
                            { return 80; });

        playUpdate (report, row.units, "Done.");

        // Taken once, because it is searched three times and also printed when a check fails.
        const auto text = out.str();
        // Both sides are bool, so the check works both ways: the sequence must be there for
        // several units and must be absent for one. Any sequence that opens with ESC [ counts,
        // whatever it does.
        EXPECT_EQ (text.find ("\x1b[") != std::string::npos, row.movesTheCursorUp) << text;
        EXPECT_EQ (text.find ("1-3  QSIM1000  Programming") != std::string::npos, row.showsPrefixes) << text;
        EXPECT_NE (text.find ("Programming ["), std::string::npos) << text; // the bar, redrawn
    }
}
} // namespace

namespace
{
// Has no serial number and waits in its bootloader, so its label is the port alone, "1-5", with no
// spaces trailing after it.
const auto unitWithoutSerial = unit ("/dev/hidraw5", "1-5", "", true);
const auto unitC = unit ("/dev/hidraw6", "1-6", "QSIM1003");
// Has no port, so its label falls back to the path: "/dev/hidraw7  QSIM1004". It is also the
// longest label, which widens the first column of the summary to 22 + 2 characters.
const auto unitWithoutPort = unit ("/dev/hidraw7", "", "QSIM1004");

// Adds what unit() leaves out. The unit is taken by value, so the caller's own is unchanged, and
// canBeOpened replaces the true that unit() has set.
FoundUnit listedUnit (FoundUnit found, int releaseNumber, const std::string& product, bool canBeOpened = true)
{
    found.releaseNumber = releaseNumber;
    found.productName = product;
    found.canBeOpened = canBeOpened;
    return found;
}
} // namespace

// --list, and the units named when several are connected and none was chosen: one line each.
TEST (HumanReportList, DescribesEachUnitOnALineOfItsOwn)
{
    // "application" is followed by two spaces and "bootloader" by three, so that the paths start
    // in the same column. The releases show that the digits are hexadecimal: 0x0110 reads 1.10,
    // where a decimal reading of the low byte would give 16.
    const std::pair<FoundUnit, const char*> rows[] = {
        { listedUnit (unit ("quellon-sim:hidraw0", "bench/1-1", "QSIM1000"), 0x0102, "Quellon"),
          "application  quellon-sim:hidraw0  at bench/1-1  serial QSIM1000  release 1.02  \"Quellon\"" },
        { listedUnit (unit ("quellon-sim:hidraw1", "bench/1-2", "QSIM1001", true), 0x0100, "Quellon Bootloader"),
          "bootloader   quellon-sim:hidraw1  at bench/1-2  serial QSIM1001  release 1.00  \"Quellon Bootloader\"" },
        // Only what the system tells is shown: no port, no serial number, no product name here.
        { listedUnit (unit ("/dev/hidraw7", "", "", true), 0x0110, "", false), "bootloader   /dev/hidraw7  release 1.10  (no access)" },
    };

    for (const auto& [quellon, line] : rows)
    {
        // New streams and a new report for each row, so that the output holds this unit's line and
        // no other.
        std::ostringstream out, err;
        HumanReport report (out, err, RunScope::oneUnit, false, false, []
                            { return 80; });
        report.listed ({ quellon });
        EXPECT_EQ (out.str(), std::string (line) + "\n");
        EXPECT_EQ (err.str(), "");
    }
}

// The words a person reads for each step, into a pipe.
TEST (HumanReportWords, NameEveryStep)
{
    // The loop visits just these rows, so a step added to UpdateStep is checked only once it has a
    // row here. playUpdate()'s expected texts contain three of these phrases and change with them.
    const std::pair<UpdateStep, const char*> steps[] = { { UpdateStep::enteringBootloader, "Switching to the bootloader" },
                                                         { UpdateStep::waitingForBootloader, "Waiting for the bootloader" },
                                                         { UpdateStep::checking, "Checking the device" },
                                                         { UpdateStep::erasing, "Erasing" },
                                                         { UpdateStep::programming, "Programming" },
                                                         { UpdateStep::startingFirmware, "Starting the new firmware" } };

    for (const auto& [step, words] : steps)
        EXPECT_EQ (UpdateReport::describe (step), words);
}

// A unit's result in the bench's summary, in a word or two.
TEST (HumanReportWords, NameEveryResult)
{
    // These words also fill the Result column and the line written as a unit ends. severalQuellons
    // is not listed here; the next test shows it as "FAILED".
    const std::pair<ExitCode, const char*> results[] = { { ExitCode::updated, "updated" },
                                                         { ExitCode::updateFailed, "FAILED" },
                                                         { ExitCode::noQuellon, "not found" },
                                                         { ExitCode::busyWithAnotherUpdater, "busy, untouched" },
                                                         { ExitCode::systemProblem, "system problem" },
                                                         { ExitCode::programmedNotStarted, "not started" },
                                                         { ExitCode::interrupted, "stopped" } };

    for (const auto& [code, words] : results)
        EXPECT_EQ (HumanReport::resultWords (code), words);
}

// A bench where not every unit was updated: each unit's line says at once what happened, the
// summary says for each one what to run, and the run's last word is an error.
TEST (HumanReportIntoAPipe, SaysForEachUnitNotUpdatedWhatToDo)
{
    std::ostringstream out, err;
    HumanReport report (out, err, RunScope::severalUnits, false, false, []
                        { return 80; });

    // The durations are out of order so that the median has to be found by sorting: 0.0, 3.5, 4.0,
    // 12.0, 15.0 gives 4.0. Units that were not updated count in it too. The messages are what
    // each unit's line and its advice repeat.
    const std::vector<UnitOutcome> outcomes { { unitA, ExitCode::updated, true, {}, 12.0 },
                                              { unitB, ExitCode::updateFailed, true, "The Quellon was disconnected during the update.", 3.5 },
                                              { unitWithoutSerial, ExitCode::busyWithAnotherUpdater, false, "Another updater is working on it.", 0.0 },
                                              { unitC, ExitCode::programmedNotStarted, true, "Switch it off and on to start it.", 15.0, FirmwareStarts::NotStarted {} },
                                              { unitWithoutPort, ExitCode::severalQuellons, true, "Several bootloaders wait.", 4.0 } };
    UnitTally tally;

    for (const auto& outcome : outcomes)
    {
        // Each unit starts and ends before the next one starts, unlike in playUpdate(), so its two
        // lines stand together.
        report.unitStarted (outcome.unit);
        // The conditional yields the counter itself, not a copy, so ++ changes the tally. It has
        // to come before unitEnded(), which prints the counts with this unit included.
        ++(outcome.code == ExitCode::updated ? tally.updated : tally.notUpdated);
        report.unitEnded (outcome, tally);
    }

    // All five units enter the hourly rate, updated or not: 5 * 3600 / 16.0 = 1125.
    report.finished (ExitCode::updateFailed, "1 Quellon updated, 4 not.", outcomes, 16.0);

    // The command to update a unit alone follows the message only where running it would help: for
    // the failed unit and for the busy one. Each piece of advice has a blank line before it, and
    // the updated unit gets none.
    EXPECT_EQ (withoutClockTimes (out), "1-3  QSIM1000: found running its firmware at /dev/hidraw3\n"
                                        "1-3  QSIM1000  updated  12.0 s  (1 updated, 0 not)\n"
                                        "1-4  QSIM1001: found running its firmware at /dev/hidraw4\n"
                                        "1-4  QSIM1001  FAILED  3.5 s  (1 updated, 1 not)  The Quellon was disconnected during the update.\n"
                                        "1-5: found in its bootloader at /dev/hidraw5\n"
                                        "1-5  busy, untouched  0.0 s  (1 updated, 2 not)  Another updater is working on it.\n"
                                        "1-6  QSIM1003: found running its firmware at /dev/hidraw6\n"
                                        "1-6  QSIM1003  not started  15.0 s  (1 updated, 3 not)  Switch it off and on to start it.\n"
                                        "/dev/hidraw7  QSIM1004: found running its firmware at /dev/hidraw7\n"
                                        "/dev/hidraw7  QSIM1004  FAILED  4.0 s  (1 updated, 4 not)  Several bootloaders wait.\n"
                                        "\n"
                                        "Unit                    Result            Seconds\n"
                                        "1-3  QSIM1000           updated              12.0\n"
                                        "1-4  QSIM1001           FAILED                3.5\n"
                                        "1-5                     busy, untouched       0.0\n"
                                        "1-6  QSIM1003           not started          15.0\n"
                                        "/dev/hidraw7  QSIM1004  FAILED                4.0\n"
                                        "\n"
                                        "1-4  QSIM1001: The Quellon was disconnected during the update. To update this unit alone: quellon-update --device 1-4\n"
                                        "\n"
                                        "1-5: Another updater is working on it. To update this unit alone: quellon-update --device 1-5\n"
                                        "\n"
                                        "1-6  QSIM1003: Switch it off and on to start it.\n" // another update would not start it
                                        "\n"
                                        "/dev/hidraw7  QSIM1004: Several bootloaders wait.\n"
                                        "\n"
                                        "1 updated, 4 not; a unit took 4.0 s (median), 1125 units an hour.\n"); // nor would its path tell which is its bootloader
    // The closing words are absent from standard output above and appear here instead, behind the
    // program's name, because the run's code is not ExitCode::updated.
    EXPECT_EQ (err.str(), "quellon-update: 1 Quellon updated, 4 not.\n");
}

// One unit: what went wrong, and a stop on its way, are said on standard error; the rest on
// standard output.
TEST (HumanReportIntoAPipe, SaysWhatWentWrongOnStandardError)
{
    struct Row
    {
        const char* name;
        // Plays the events on the report it is given. The report is made inside the loop, so a row
        // cannot hold one itself.
        std::function<void (HumanReport&)> play;
        const char* out;
        const char* err;
    };

    // The closing words of the first two rows go to standard error since their codes are not
    // ExitCode::updated. The last row never calls finished(), so its standard error must stay
    // empty.
    const Row rows[] = {
        { "waited for in vain", [] (HumanReport& report)
          {
              report.waitingForQuellon (60.0);
              report.finished (ExitCode::noQuellon, "No Quellon found.", {}, 60.0);
          },
          "Waiting up to 60 s for a Quellon to be connected...\n",
          "quellon-update: No Quellon found.\n" },
        { "stopped while programming", [] (HumanReport& report)
          {
              report.unitStarted (unitA);
              // Takes the units still at work. The notice goes to standard error, ahead of the
              // closing words.
              report.stopping ({ unitA });
              report.finished (ExitCode::interrupted, "Interrupted. The Quellon is left in its bootloader.", {}, 5.0);
          },
          "Found a Quellon running its firmware at /dev/hidraw3 (serial QSIM1000)\n",
          "Stopping once the Quellon has answered the command on its way (Ctrl-C again to stop at once)...\n"
          "quellon-update: Interrupted. The Quellon is left in its bootloader.\n" },
        { "watching", [] (HumanReport& report)
          { report.watching(); },
          "Watching for Quellons: each one plugged in is updated once. Ctrl-C ends.\n",
          "" },
    };

    for (const auto& row : rows)
    {
        std::ostringstream out, err;
        HumanReport report (out, err, RunScope::oneUnit, false, false, []
                            { return 80; });
        row.play (report);
        EXPECT_EQ (out.str(), row.out) << row.name;
        EXPECT_EQ (err.str(), row.err) << row.name;
    }
}

// On a terminal the progress line is redrawn in place, so it must never reach the margin; the
// bar is full only once every frame is written.
TEST (HumanReportProgressLine, FitsTheRoomGivenAndFillsOnlyWhenDone)
{
    // Half of the 24 cells are filled at 0.5, and 65 seconds are written as 1:05. The line has 74
    // characters, so nothing has to be left out for a room of 79.
    EXPECT_EQ (HumanReport::progressLine ({ 0.5, 6693, 13386 }, 65.0, 79), "Programming [############............]  50 %  6693/13386 frames  1:05 left");

    // From a single character to more than the full line needs, so that the line is tried with
    // parts missing as well as whole.
    for (const int room : { 1, 8, 20, 29, 40, 60, 79, 99 })
    {
        // 13385 of 13386 is the case that matters: 0.99993 * 24 cells is 23.998, which rounding to
        // the nearest would turn into a full bar one frame too early. The loop variable hides the
        // helper progress(), whose total is fixed at 100.
        for (const auto& progress : { ProgrammingProgress { 0.0, 0, 13386 }, ProgrammingProgress { 0.5, 6693, 13386 }, ProgrammingProgress { 13385.0 / 13386, 13385, 13386 }, ProgrammingProgress { 1.0, 13386, 13386 } })
        {
            // Without an estimate and with one, since the time left makes the line longer.
            for (const double secondsLeft : { -1.0, 65.0 })
            {
                const auto line = HumanReport::progressLine (progress, secondsLeft, room);
                EXPECT_LE (line.length(), room) << line;

                // In a narrow room the bar may be missing, and then there is nothing to check
                // about it.
                if (line.contains ("["))
                {
                    // A point marks an empty cell, and nothing else in such a line is written with
                    // one. Comparing two bools checks both directions: full when done, and not
                    // full before.
                    EXPECT_EQ (! line.contains ("."), progress.framesConfirmed == progress.framesTotal) << line;
                }
            }
        }
    }
}

// Into a pipe, a line each tenth of the way, each tenth once.
TEST (HumanReportIntoAPipe, WritesEachTenthOnce)
{
    std::ostringstream out, err;
    HumanReport report (out, err, RunScope::oneUnit, false, false, []
                        { return 80; });

    // Each frame is half a percent, so twenty events fall in each tenth and just the first of them
    // may write. Frame 0 writes nothing.
    for (int frames = 0; frames <= 200; ++frames)
        report.progressChanged (unitA, { frames / 200.0, frames, 200 }, -1.0);

    std::string expected;

    // The line is due on the very frame that reaches the tenth: 70 % at 140 of 200, not at 141.
    // Rounding 140 / 200.0 down past seven tenths would fail here.
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected += "Programming: " + std::to_string (tenth * 10) + " % (" + std::to_string (tenth * 20) + "/200 frames)\n";

    EXPECT_EQ (out.str(), expected);
}
