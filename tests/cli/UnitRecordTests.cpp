// What --record keeps of each unit attempt, as a line of JSON and as a row of CSV.

#include "cli/ExampleRecord.h"

#include <gtest/gtest.h>

namespace
{
// Counts from the clock's epoch in milliseconds, the precision the record's times are written
// with.
UnitRecord::Clock::time_point at (long long millisecondsSinceEpoch)
{
    return UnitRecord::Clock::time_point (std::chrono::milliseconds (millisecondsSinceEpoch));
}
} // namespace

TEST (UnitRecord, IsOneLineOfJsonWithTheOutputsNames)
{
    // Compares the whole line, so the order of names, the spacing and the closing newline are all
    // fixed. The 20.88 seconds are written as 20.9, and release as a decimal number.
    EXPECT_EQ (failedRecord().jsonLine(),
               "{\"started\": \"2027-01-04T16:51:09.123Z\", \"ended\": \"2027-01-04T16:51:30.007Z\", \"serialNumber\": \"QSIM1000\", "
               "\"location\": \"3-1.4\", \"path\": \"/dev/hidraw3\", \"foundIn\": \"application\", \"release\": 258, "
               "\"result\": \"updateFailed\", \"failure\": \"gone\", \"step\": \"programming\", \"framesConfirmed\": 4000, "
               "\"framesTotal\": 13386, \"seconds\": 20.9, \"firmware\": \"0.53\", "
               "\"imageSha256\": \"1dbe8e1058aab34449dcb4374d158c87af313e3ed33f56ad1456e29c1671fea9\", \"updater\": \"1.0.0\", "
               "\"computer\": \"bench-2\"}\n");

    // A copy with the three members changed that the first line cannot show: a failure that is not
    // set must be written as a bare null, not as an empty string.
    auto updated = failedRecord();
    updated.result = "updated";
    updated.failure.reset();
    updated.unit.inBootloader = true;
    const auto line = updated.jsonLine();
    EXPECT_TRUE (line.contains ("\"foundIn\": \"bootloader\"") && line.contains ("\"failure\": null")) << line;
}

TEST (UnitRecord, IsOneRowOfCsvUnderAHeaderOfTheSameNames)
{
    // The columns stand in the same order as the JSON names, and header and row both end in CR LF,
    // where the JSON line ends in LF alone.
    EXPECT_EQ (UnitRecord::csvHeader(), "started,ended,serialNumber,location,path,foundIn,release,result,failure,step,framesConfirmed,framesTotal,seconds,firmware,imageSha256,updater,computer\r\n");
    EXPECT_EQ (failedRecord().csvRow(),
               "2027-01-04T16:51:09.123Z,2027-01-04T16:51:30.007Z,QSIM1000,3-1.4,/dev/hidraw3,application,258,updateFailed,gone,programming,4000,13386,20.9,0.53,"
               "1dbe8e1058aab34449dcb4374d158c87af313e3ed33f56ad1456e29c1671fea9,1.0.0,bench-2\r\n");
}

// What a unit reports is outside input: quoted as RFC 4180 says, and never a formula.
TEST (UnitRecord, FieldsAUnitReportsAreQuotedAndNeverAFormula)
{
    // A leading =, +, - or @ gets an apostrophe in front, which alone needs no quotes: +1000
    // becomes '+1000. A comma, quote or line break puts the field in quotes and doubles the quotes
    // inside, so the HYPERLINK case gets both. An empty field stays empty, without quotes.
    const struct
    {
        const char* serialNumber;
        const char* field;
    } cases[] = {
        { "Q,1000", "\"Q,1000\"" },
        { "Q\"1000", "\"Q\"\"1000\"" },
        { "Q\n1000", "\"Q\n1000\"" },
        { "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "+1000", "'+1000" },
        { "-1000", "'-1000" },
        { "@SUM(A1)", "'@SUM(A1)" },
        { "", "" },
    };

    for (const auto& [serialNumber, field] : cases)
    {
        auto record = failedRecord();
        record.unit.serialNumber = serialNumber;
        // The times before the field and the location after it pin both its ends, so a stray quote
        // or an extra comma would fail.
        EXPECT_TRUE (record.csvRow().startsWith ("2027-01-04T16:51:09.123Z,2027-01-04T16:51:30.007Z," + juce::String (field) + ",3-1.4,")) << serialNumber;
    }
}

// Defined outside the unnamed namespace because it is declared in cli/ExampleRecord.h; the tests
// above call it before this definition. unit.inBootloader is left at its default, which is written
// as "application".
UnitRecord failedRecord()
{
    UnitRecord record;
    record.started = at (1799081469123); // 2027-01-04T16:51:09.123Z
    // 20884 ms after the start, in keeping with seconds below, which is set by hand and not worked
    // out from the two times.
    record.ended = at (1799081490007);
    record.unit.serialNumber = "QSIM1000";
    record.unit.location = "3-1.4";
    record.unit.path = "/dev/hidraw3";
    // Written as 258 in both formats: 1 * 256 + 2.
    record.unit.releaseNumber = 0x0102;
    record.result = "updateFailed";
    record.failure = "gone";
    record.step = "programming";
    record.framesConfirmed = 4000;
    record.framesTotal = 13386;
    record.seconds = 20.88;
    record.firmware = "0.53";
    record.imageSha256 = "1dbe8e1058aab34449dcb4374d158c87af313e3ed33f56ad1456e29c1671fea9";
    record.updater = "1.0.0";
    record.computer = "bench-2";
    return record;
}
