// What a program reads with --json, one unit or several, with the report fed a run's events by
// hand: no process, no session, no device. Each line is compared whole: the field names, their
// order and the way numbers are written are what scripts parse.

#include "cli/ExampleRecord.h"
#include "cli/JsonReport.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
using Action = CommandLineOptions::Action;

// Fills in the product name and release as well, since the device event carries both. They follow
// from the mode, so a unit in its bootloader has other values than one running its firmware.
FoundUnit unit (const std::string& path, const std::string& location, const std::string& serial, bool inBootloader = false)
{
    FoundUnit found;
    found.path = path;
    found.location = location;
    found.serialNumber = serial;
    found.productName = std::string (inBootloader ? "Quellon Bootloader" : "Quellon");
    // Written in the device event as a plain decimal number, 256 or 258. As firmwareRelease in a
    // result, 0x0102 becomes the text "1.02".
    found.releaseNumber = inBootloader ? 0x0100 : 0x0102;
    found.inBootloader = inBootloader;
    found.canBeOpened = true;
    return found;
}

// The units come first because the constants after them, and the table of cases, copy them while
// they are initialised, which happens in the order they are written.
const auto unitA = unit ("/dev/hidraw3", "1-3", "QSIM1000");
const auto unitB = unit ("/dev/hidraw4", "1-4", "QSIM1001", true);
const auto unitWithoutSerial = unit ("/dev/hidraw5", "1-5", "", true);

/** Unit A as it came back running its new firmware, under another path. */
const FirmwareStart startedA = FirmwareStarts::Started { unit ("/dev/hidraw6", "1-3", "QSIM1000") };

/** Unit B's attempt as --record keeps it: it failed while programming. */
UnitRecord recordOfB()
{
    // Starts from the shared example record and changes only the unit. The times, the step, the
    // frame counts and the rest of the expected record fields come from failedRecord().
    auto record = failedRecord();
    // The record has to name the same unit as the outcome that carries it, as the last test
    // compares the two unit by unit.
    record.unit = unitB;
    return record;
}

// 20.88 s is written as 20.9. The std::nullopt says nothing is known of a firmware start, so the
// event has no firmwareStarted field at all, which is different from false.
const UnitOutcome failedB { unitB, ExitCode::updateFailed, true, "Unplugged.", 20.88, std::nullopt, recordOfB() };

// The cast comes before the division; with two ints, 1 of 200 would give 0 instead of 0.005. The
// total is a parameter because the cases use different ones.
ProgrammingProgress progress (int framesConfirmed, int framesTotal)
{
    return { (double) framesConfirmed / framesTotal, framesConfirmed, framesTotal };
}

// The unit object as it must appear in each event that names unit A. It is a member without its
// outer braces, to be joined between the event's name and its other fields, so one change of shape
// is made here and not in every case.
const std::string deviceA = R"("unit": {"location": "1-3", "path": "/dev/hidraw3", "serialNumber": "QSIM1000", "accessible": true})";
const std::string deviceB = R"("unit": {"location": "1-4", "path": "/dev/hidraw4", "serialNumber": "QSIM1001", "accessible": true})";

// One run and the exact bytes it must put on each stream. The two are compared separately, so the
// order between a line on one and a line on the other is not checked.
struct JsonCase
{
    const char* name;
    // Passed to the report because it changes the closing word: ExitCode::updated is called
    // "listed" when the action is list.
    Action action;
    // With severalUnits the closing result also has units, the counts, the median and the hourly
    // rate, even if no unit was met.
    RunScope scope;
    // Takes the base class, so the events go through the interface that the human report shares.
    std::function<void (UpdateReport&)> play;
    std::string out, err;
};

// The JSON is in raw strings so that its quotes need no escaping. The line ends stand in ordinary
// strings between them, since inside a raw string \n would be a backslash and an n. With more than
// one unit in the scope, a run of 0.0 s must give a unitsPerHour of 0 and not a division by zero.
const JsonCase jsonCases[] = {
    { "OneUnitUpdated", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      {
          // Writes the device event, the one with the mode, the release and the product; the
          // events after it repeat just the unit object.
          report.unitStarted (unitA);

          for (const auto step : { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader, UpdateStep::checking, UpdateStep::erasing, UpdateStep::programming })
              report.stepStarted (unitA, step);

          // One event per whole percent: the third frame is still 1 %. Seconds left come in
          // tenths, once there is something to estimate them from.
          report.progressChanged (unitA, progress (1, 200), -1.0);
          // The long fraction must not reach the output: it is rounded to 9.3. The event before
          // it, at half a percent, is rounded down to 0 and is still written, so the first
          // progress of a unit appears even at 0.
          report.progressChanged (unitA, progress (2, 200), 9.300000000000001);
          // A new estimate alone is no reason to write: this event is dropped with its 9.2,
          // because the percent has not changed.
          report.progressChanged (unitA, progress (3, 200), 9.2);
          // 0.04 rounds to zero and is written as 0, not 0.0. The field stays, which tells a time
          // that has run out from one that cannot be estimated.
          report.progressChanged (unitA, progress (200, 200), 0.04);
          report.stepStarted (unitA, UpdateStep::startingFirmware);
          // Writes nothing here. With a single unit there is no unitResult event, as the closing
          // result already says the same.
          report.unitEnded ({ unitA, ExitCode::updated, true, {}, 9.34, startedA }, { 1, 0 });
          // The seconds are the run's, 9.36 written as 9.4, and not the unit's 9.34, which would
          // give 9.3. The firmware fields are taken from the unit's outcome, the message from the
          // closing words.
          report.finished (ExitCode::updated, "The Quellon is up to date.", { { unitA, ExitCode::updated, true, {}, 9.34, startedA } }, 9.36);
      },
      R"({"event": "device", )" + deviceA + R"(, "mode": "application", "release": 258, "product": "Quellon"})"
                                            "\n"
                                            R"({"event": "step", )"
          + deviceA + R"(, "step": "enteringBootloader"})"
                      "\n"
                      R"({"event": "step", )"
          + deviceA + R"(, "step": "waitingForBootloader"})"
                      "\n"
                      R"({"event": "step", )"
          + deviceA + R"(, "step": "checking"})"
                      "\n"
                      R"({"event": "step", )"
          + deviceA + R"(, "step": "erasing"})"
                      "\n"
                      R"({"event": "step", )"
          + deviceA + R"(, "step": "programming"})"
                      "\n"
                      R"({"event": "progress", )"
          + deviceA + R"(, "percent": 0, "framesDone": 1, "framesTotal": 200})"
                      "\n"
                      R"({"event": "progress", )"
          + deviceA + R"(, "percent": 1, "framesDone": 2, "framesTotal": 200, "secondsLeft": 9.3})"
                      "\n"
                      R"({"event": "progress", )"
          + deviceA + R"(, "percent": 100, "framesDone": 200, "framesTotal": 200, "secondsLeft": 0})"
                      "\n"
                      R"({"event": "step", )"
          + deviceA + R"(, "step": "startingFirmware"})"
                      "\n"
                      R"({"event": "result", "exitCode": 0, "result": "updated", "firmwareStarted": true, "firmwareRelease": "1.02", "message": "The Quellon is up to date.", "seconds": 9.4})"
                      "\n",
      "" },

    // Programmed, but its bootloader stayed: the owner must switch it off and on.
    { "OneUnitProgrammedNotStarted", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      { report.finished (ExitCode::programmedNotStarted, "Switch it off and on.", { { unitA, ExitCode::programmedNotStarted, true, "Switch it off and on.", 15.0, FirmwareStarts::NotStarted {} } }, 15.0); },
      R"({"event": "result", "exitCode": 7, "result": "programmedNotStarted", "firmwareStarted": false, "message": "Switch it off and on.", "seconds": 15})"
      "\n",
      "quellon-update: Switch it off and on.\n" },

    { "OneUnitFailed", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      {
          report.unitStarted (unitA);
          // This outcome holds nothing about a firmware start, so firmwareStarted is left out. The
          // closing words are written twice, in the result for the script and on standard error
          // for a person.
          report.finished (ExitCode::updateFailed, "The Quellon was disconnected during the update.", { { unitA, ExitCode::updateFailed, true, "The Quellon was disconnected during the update.", 3.0 } }, 3.0);
      },
      R"({"event": "device", )" + deviceA + R"(, "mode": "application", "release": 258, "product": "Quellon"})"
                                            "\n"
                                            R"({"event": "result", "exitCode": 1, "result": "updateFailed", "message": "The Quellon was disconnected during the update.", "seconds": 3})"
                                            "\n",
      "quellon-update: The Quellon was disconnected during the update.\n" },

    // --all: a result for each unit as it ends, with the tally, and every unit in the closing result.
    { "SeveralUnitsOneNotUpdated", Action::updateSeveral, RunScope::severalUnits, [] (UpdateReport& report)
      {
          // Both units are open at once, which is why each event after this has to carry its unit
          // object: the lines of A and B may come in any order.
          report.unitStarted (unitA);
          report.unitStarted (unitB);
          report.stepStarted (unitB, UpdateStep::checking);
          // Both units report 50 %, so a report that remembered one last percent for the whole run
          // would drop the second event.
          report.progressChanged (unitA, progress (1, 2), -1.0);
          report.progressChanged (unitB, progress (1, 2), -1.0); // percents are counted for each unit
          // Started with no unit in it gives "firmwareStarted": true and no firmwareRelease, since
          // there is no unit to read the release from.
          const UnitOutcome updated { unitA, ExitCode::updated, true, {}, 12.0, FirmwareStarts::Started {} }; // its firmware not seen back in time
          // 0.26 s is written as 0.3. The message also goes to standard error behind the unit's
          // port, "1-4: ", so that a person can tell which unit it is about.
          const UnitOutcome busy { unitB, ExitCode::busyWithAnotherUpdater, false, "Another updater is working on it.", 0.26 };
          // The tally passed in already includes this unit, so its event reads "updatedSoFar": 1.
          report.unitEnded (updated, { 1, 0 });
          report.unitEnded (busy, { 1, 1 });
          // With an even number of units the median is the mean of the middle two: (0.26 + 12.0) /
          // 2 = 6.13, written 6.1. The rate is 2 * 3600 / 12.1 = 595.04, written 595. Both use the
          // unrounded durations.
          report.finished (ExitCode::busyWithAnotherUpdater, "1 Quellon updated, 1 not.", { updated, busy }, 12.1);
      },
      R"({"event": "device", )" + deviceA + R"(, "mode": "application", "release": 258, "product": "Quellon"})"
                                            "\n"
                                            R"({"event": "device", )"
          + deviceB + R"(, "mode": "bootloader", "release": 256, "product": "Quellon Bootloader"})"
                      "\n"
                      R"({"event": "step", )"
          + deviceB + R"(, "step": "checking"})"
                      "\n"
                      R"({"event": "progress", )"
          + deviceA + R"(, "percent": 50, "framesDone": 1, "framesTotal": 2})"
                      "\n"
                      R"({"event": "progress", )"
          + deviceB + R"(, "percent": 50, "framesDone": 1, "framesTotal": 2})"
                      "\n"
                      R"({"event": "unitResult", )"
          + deviceA + R"(, "exitCode": 0, "result": "updated", "firmwareStarted": true, "message": "", "seconds": 12, "updatedSoFar": 1, "notUpdatedSoFar": 0})"
                      "\n"
                      R"({"event": "unitResult", )"
          + deviceB + R"(, "exitCode": 5, "result": "busyWithAnotherUpdater", "message": "Another updater is working on it.", "seconds": 0.3, "updatedSoFar": 1, "notUpdatedSoFar": 1})"
                      "\n"
                      R"({"event": "result", "exitCode": 5, "result": "busyWithAnotherUpdater", "message": "1 Quellon updated, 1 not.", "seconds": 12.1, "units": [)"
                      R"({)"
          + deviceA + R"(, "exitCode": 0, "result": "updated", "firmwareStarted": true, "message": "", "seconds": 12}, )"
                      R"({)"
          + deviceB + R"(, "exitCode": 5, "result": "busyWithAnotherUpdater", "message": "Another updater is working on it.", "seconds": 0.3}], )"
                      R"("updated": 1, "notUpdated": 1, "medianSeconds": 6.1, "unitsPerHour": 595})"
                      "\n",
      "quellon-update: 1-4: Another updater is working on it.\n"
      "quellon-update: 1 Quellon updated, 1 not.\n" },

    // A unit without a serial number still has the field, empty: one shape for every unit.
    { "ListedWithoutAnySerialNumber", Action::list, RunScope::oneUnit, [] (UpdateReport& report)
      {
          report.listed ({ unitWithoutSerial });
          // A listing ends with a result too, so a script can wait for the same last event in
          // every mode. The message is empty but its field stays, and no line goes to standard
          // error.
          report.finished (ExitCode::updated, "", {}, 0.0);
      },
      R"({"event": "device", "unit": {"location": "1-5", "path": "/dev/hidraw5", "serialNumber": "", "accessible": true}, "mode": "bootloader", "release": 256, "product": "Quellon Bootloader"})"
      "\n"
      R"({"event": "result", "exitCode": 0, "result": "listed", "message": "", "seconds": 0})"
      "\n",
      "" },

    { "WaitedForInVainAndInterrupted", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      {
          // 60.0 is written as 60: a whole number has no decimals, whatever its type in the
          // program.
          report.waitingForQuellon (60.0);
          // No unit was met, so the list of outcomes is empty. In a one-unit run the result then
          // simply has no firmware fields.
          report.finished (ExitCode::interrupted, "Interrupted; nothing was touched.", {}, 1.0);
      },
      R"({"event": "waiting", "seconds": 60})"
      "\n"
      R"({"event": "result", "exitCode": 130, "result": "interrupted", "message": "Interrupted; nothing was touched.", "seconds": 1})"
      "\n",
      "quellon-update: Interrupted; nothing was touched.\n" },

    // One unit at work: the stop names it. Several: each names itself in its own result.
    { "OneUnitStopping", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      { report.stopping ({ unitA }); },
      R"({"event": "stopping", )" + deviceA + "}\n",
      "" },

    { "WatchingSeveralStopping", Action::watch, RunScope::severalUnits, [] (UpdateReport& report)
      {
          report.watching();
          // With two units at work the event has no unit object. Passing one unit, as in the case
          // above, adds it.
          report.stopping ({ unitA, unitB });
          // A watch that updated nothing ends well, with code 0. The median of no units is 0, and
          // units is an empty array rather than a missing field.
          report.finished (ExitCode::updated, "", {}, 30.0);
      },
      R"({"event": "watching"})"
      "\n"
      R"({"event": "stopping"})"
      "\n"
      R"({"event": "result", "exitCode": 0, "result": "updated", "message": "", "seconds": 30, "units": [], "updated": 0, "notUpdated": 0, "medianSeconds": 0, "unitsPerHour": 0})"
      "\n",
      "" },

    // A unit's end carries its record's fields, its own in its unit object: the same in its entry of units.
    { "SeveralUnitsWithTheirRecords", Action::watch, RunScope::severalUnits, [] (UpdateReport& report)
      {
          // The record's fields stand between the seconds and the running counts. The record's
          // unit is not repeated among them, as the event's unit object already has it.
          report.unitEnded (failedB, { 0, 1 });
          // The entry in units has the record's fields but not the running counts, which belong to
          // the moment the unit ended. The rate is 3600 / 21.0 = 171.43, written 171.4, and the
          // median is the single unit's 20.88, written 20.9.
          report.finished (ExitCode::updateFailed, "0 Quellons updated, 1 not.", { failedB }, 21.0);
      },
      R"({"event": "unitResult", )" + deviceB + R"(, "exitCode": 1, "result": "updateFailed", "message": "Unplugged.", "seconds": 20.9, )"
                                                R"("started": "2027-01-04T16:51:09.123Z", "ended": "2027-01-04T16:51:30.007Z", "foundIn": "bootloader", "release": 256, "failure": "gone", "step": "programming", )"
                                                R"("framesConfirmed": 4000, "framesTotal": 13386, "firmware": "0.53", "imageSha256": "1dbe8e1058aab34449dcb4374d158c87af313e3ed33f56ad1456e29c1671fea9", "updater": "1.0.0", "computer": "bench-2", "updatedSoFar": 0, "notUpdatedSoFar": 1})"
                                                "\n"
                                                R"({"event": "result", "exitCode": 1, "result": "updateFailed", "message": "0 Quellons updated, 1 not.", "seconds": 21, "units": [{)"
          + deviceB + R"(, "exitCode": 1, "result": "updateFailed", "message": "Unplugged.", "seconds": 20.9, )"
                      R"("started": "2027-01-04T16:51:09.123Z", "ended": "2027-01-04T16:51:30.007Z", "foundIn": "bootloader", "release": 256, "failure": "gone", "step": "programming", )"
                      R"("framesConfirmed": 4000, "framesTotal": 13386, "firmware": "0.53", "imageSha256": "1dbe8e1058aab34449dcb4374d158c87af313e3ed33f56ad1456e29c1671fea9", "updater": "1.0.0", "computer": "bench-2"}], )"
                      R"("updated": 0, "notUpdated": 1, "medianSeconds": 20.9, "unitsPerHour": 171.4})"
                      "\n",
      "quellon-update: 1-4: Unplugged.\n"
      "quellon-update: 0 Quellons updated, 1 not.\n" },

    // Before anything is looked for: no unit, and the same in a run that may update several.
    { "SystemProblemBeforeAnyUnit", Action::watch, RunScope::severalUnits, [] (UpdateReport& report)
      { report.finished (ExitCode::systemProblem, "The system's USB HID support could not be started.", {}, 0.0); },
      R"({"event": "result", "exitCode": 6, "result": "systemProblem", "message": "The system's USB HID support could not be started.", "seconds": 0, "units": [], "updated": 0, "notUpdated": 0, "medianSeconds": 0, "unitsPerHour": 0})"
      "\n",
      "quellon-update: The system's USB HID support could not be started.\n" },

    { "UsageError", Action::update, RunScope::oneUnit, [] (UpdateReport& report)
      { report.finished (ExitCode::usage, "Unknown option --frobnicate. See quellon-update --help.", {}, 0.0); },
      R"({"event": "result", "exitCode": 2, "result": "usage", "message": "Unknown option --frobnicate. See quellon-update --help.", "seconds": 0})"
      "\n",
      "quellon-update: Unknown option --frobnicate. See quellon-update --help.\n" },
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of JsonCase.
// Without it a failing row would be printed as the bytes of the struct.
void PrintTo (const JsonCase& row, std::ostream* out)
{
    *out << row.name;
}

// Has no members: the streams and the report are made anew in the test body, and the class only
// brings in the row.
class JsonReportLines : public testing::TestWithParam<JsonCase>
{
};
} // namespace

TEST_P (JsonReportLines, AreTheDocumentedOnes)
{
    const auto& row = GetParam();
    std::ostringstream out, err;
    // A new report for each row, because it remembers the last percent written for a unit and the
    // rows use the same units again.
    JsonReport report (out, err, row.action, row.scope);

    row.play (report);

    // The whole stream is compared, so an extra event or a missing line end fails as surely as a
    // wrong field.
    EXPECT_EQ (out.str(), row.out);
    EXPECT_EQ (err.str(), row.err);
}

// The row's name ends the test's name, so the names in the table must be unique and without spaces
// or hyphens.
INSTANTIATE_TEST_SUITE_P (Table, JsonReportLines, testing::ValuesIn (jsonCases), [] (const auto& info)
                          { return std::string (info.param.name); });

// Scripts match these words: they are part of the output's documented shape.
TEST (JsonReportWords, NameEveryStepAndEveryResult)
{
    // A row for each step checked; a new step has to be added here by hand, since the loop does
    // not go through the enumeration itself.
    const std::pair<UpdateStep, const char*> steps[] = { { UpdateStep::enteringBootloader, "enteringBootloader" },
                                                         { UpdateStep::waitingForBootloader, "waitingForBootloader" },
                                                         { UpdateStep::checking, "checking" },
                                                         { UpdateStep::erasing, "erasing" },
                                                         { UpdateStep::programming, "programming" },
                                                         { UpdateStep::startingFirmware, "startingFirmware" } };

    for (const auto& [step, word] : steps)
        EXPECT_EQ (UpdateReport::name (step), word);

    // The action is part of the row because the same code can have two words: updated becomes
    // "listed" for a listing. The other rows with Action::list show that an error keeps its own
    // word there.
    const std::tuple<ExitCode, Action, const char*> results[] = { { ExitCode::updated, Action::update, "updated" },
                                                                  { ExitCode::updated, Action::list, "listed" },
                                                                  { ExitCode::updateFailed, Action::update, "updateFailed" },
                                                                  { ExitCode::usage, Action::list, "usage" },
                                                                  { ExitCode::noQuellon, Action::list, "noQuellon" },
                                                                  { ExitCode::severalQuellons, Action::update, "severalQuellons" },
                                                                  { ExitCode::busyWithAnotherUpdater, Action::updateSeveral, "busyWithAnotherUpdater" },
                                                                  { ExitCode::systemProblem, Action::list, "systemProblem" },
                                                                  { ExitCode::programmedNotStarted, Action::update, "programmedNotStarted" },
                                                                  { ExitCode::interrupted, Action::watch, "interrupted" } };

    for (const auto& [code, action, word] : results)
        EXPECT_EQ (JsonReport::resultName (code, action), word);
}

// The record and the unitResult event are written from one place: whatever field the record
// has, the event has with the same value, the unit's own in its unit object.
TEST (JsonReportRecords, EveryFieldOfTheRecordIsInTheUnitResult)
{
    std::ostringstream out, err;
    // The scope must be severalUnits, as a one-unit report writes no unitResult. The report is a
    // temporary, gone at the end of the statement, but what it wrote stays in the stream.
    JsonReport (out, err, Action::watch, RunScope::severalUnits).unitEnded (failedB, { 0, 1 });

    juce::var event, record;
    // ASSERT rather than EXPECT, because the loop below would have nothing meaningful to read if
    // the text did not parse. The stream holds a single event, so it can be parsed as one JSON
    // value.
    ASSERT_TRUE (juce::JSON::parse (juce::String (out.str()), event).wasOk()) << out.str();
    ASSERT_TRUE (juce::JSON::parse (failedB.record->jsonLine(), record).wasOk());

    // Goes through the record's fields, not the event's: the event may have more, such as
    // updatedSoFar, but must lack none. A field added to the record is covered without a change
    // here.
    for (const auto& field : record.getDynamicObject()->getProperties())
    {
        // Hides the helper unit() for the rest of the loop body.
        const auto& unit = event["unit"];
        // A field of the unit itself, such as its serial number, is looked up in the unit object
        // and any other at the top level of the event.
        const auto& value = unit.hasProperty (field.name) ? unit[field.name] : event[field.name];
        // On two bools != means exactly one of them: a field missing from both places fails, and
        // so does one written in both.
        EXPECT_TRUE (event.hasProperty (field.name) != unit.hasProperty (field.name)) << field.name.toString() << ": in the event, or in its unit, once";
        EXPECT_EQ (value, field.value) << field.name.toString();
    }
}
