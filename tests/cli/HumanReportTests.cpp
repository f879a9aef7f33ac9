// What a person reads, one unit or several, with the report fed the run's events by hand:
// no process, no session, no device. The whole program's lines are checked by CommandLineTests.

#include "cli/HumanReport.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace
{
FoundQuellon unit (const char* path, const char* location, const char* serial)
{
    FoundQuellon found;
    found.path = path;
    found.location = location;
    found.serialNumber = serial;
    found.canBeOpened = true;
    return found;
}

ProgrammingProgress progress (int framesConfirmed)
{
    return { framesConfirmed / 100.0, framesConfirmed, 100 };
}

/** The events of a run that updates units side by side, each unit a step behind the one before. */
void playUpdate (UpdateReport& report, const std::vector<FoundQuellon>& units, const juce::String& closing)
{
    for (const auto& each : units)
        report.unitStarted (each);

    for (const auto step : { UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming })
        for (const auto& each : units)
            report.stepStarted (each, step);

    for (const auto frames : { 5, 15, 16, 100 })
        for (const auto& each : units)
            report.progressChanged (each, progress (frames), -1.0);

    std::vector<UnitOutcome> outcomes;
    UnitTally tally;

    for (const auto& each : units)
    {
        outcomes.push_back ({ each, ExitCode::updated, true, {}, 2.0 });
        ++tally.updated;
        report.unitEnded (outcomes.back(), tally);
    }

    report.finished (ExitCode::updated, closing, outcomes, 2.0);
}

/** What the report wrote, the clock time that starts a line left out. */
std::string withoutClockTimes (const std::ostringstream& stream)
{
    return std::regex_replace (stream.str(), std::regex ("^[0-9]{2}:[0-9]{2}:[0-9]{2}  ", std::regex::multiline), "");
}

const auto unitA = unit ("/dev/hidraw3", "1-3", "QSIM1000");
const auto unitB = unit ("/dev/hidraw4", "1-4", "QSIM1001");

struct PipeCase
{
    const char* name;
    RunScope scope;
    std::vector<FoundQuellon> units;
    const char* closing;
    const char* expected;
};

const PipeCase pipeCases[] = {
    { "oneUnit", RunScope::oneUnit, { unitA }, "Up to date.", "Found a Quellon running its firmware at /dev/hidraw3 (serial QSIM1000)\n"
                                                              "Checking the device\n"
                                                              "Erasing\n"
                                                              "Programming\n"
                                                              "Programming: 10 % (15/100 frames)\n"
                                                              "Programming: 100 % (100/100 frames)\n"
                                                              "Up to date.\n" },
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
                                                                                    "1 up to date.\n" },
};

class HumanReportIntoAPipe : public testing::TestWithParam<PipeCase>
{
};

TEST_P (HumanReportIntoAPipe, WritesALinePerStepAndTenthOfEachUnit)
{
    const auto& row = GetParam();
    std::ostringstream out, err;
    HumanReport report (out, err, row.scope, false, false, []
                        { return 80; });

    playUpdate (report, row.units, row.closing);

    EXPECT_EQ (withoutClockTimes (out), row.expected);
    EXPECT_EQ (err.str(), "");
}

INSTANTIATE_TEST_SUITE_P (Table, HumanReportIntoAPipe, testing::ValuesIn (pipeCases), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (HumanReportOnATerminal, RedrawsOneLineForOneUnitAndALineForEachOfSeveral)
{
    struct Row
    {
        RunScope scope;
        std::vector<FoundQuellon> units;
        bool movesTheCursorUp;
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

        const auto text = out.str();
        EXPECT_EQ (text.find ("\x1b[") != std::string::npos, row.movesTheCursorUp) << text;
        EXPECT_EQ (text.find ("1-3  QSIM1000  Programming") != std::string::npos, row.showsPrefixes) << text;
        EXPECT_NE (text.find ("Programming ["), std::string::npos) << text; // the bar, redrawn
    }
}
} // namespace
