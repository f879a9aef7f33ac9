/*
 * Drives simulated units through their whole life: opening, reports and their answers, erasing and
 * programming flash, leaving and rejoining the bus, and saving state for a later process. The
 * helpers build binary Intel HEX records and wrap them in a program command. A UnitLink or a raw
 * handle carries it to SimUnits, and a SimDeviceProbe then shows what the unit did with it. A
 * handle belongs to one appearance of a unit, so each test opens a new one after the unit has left
 * and come back. Tables of cases build fresh units for each row, which keeps their counts apart.
 */
#include "UnitLink.h"
#include "core/FrameCodec.h"
#include "core/QuellonReports.h"
#include "sim/QuellonSim.h"
#include "sim/SimFlash.h"
#include "sim/SimFrameCodec.h"
#include "sim/SimUnits.h"
#include "support/QuickBootloader.h"
#include "support/WholeReport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

// The simulated Quellon's model, SimUnits, in virtual time: each test owns its units and
// moves their clock itself, so nothing here waits or depends on the machine's load.

using namespace std::chrono_literals;

namespace
{
using Bytes = std::vector<uint8_t>;
using QuellonSim::SimUnits;
using WriteResult = SimUnits::WriteResult;

/** Lets the units' time pass. */
void pass (SimUnits& units, SimUnits::Time duration)
{
    // advanceTo takes a moment, not a duration, hence the sum with the present time.
    units.advanceTo (units.getTime() + duration);
}

/** Moves the units on from one change of theirs to the next until the condition holds; false
    when it does not within this much time, or nothing is left to happen. */
bool passUntil (SimUnits& units, const std::function<bool()>& condition, SimUnits::Time within = 10s)
{
    // The limit is fixed once, before the loop: every step moves getTime, so working it out again
    // would push the limit ahead without end.
    const auto limit = units.getTime() + within;

    // The condition is looked at before any time passes, so one that already holds returns true
    // with the clock untouched.
    while (! condition())
    {
        const auto next = units.nextEventTime();

        // On failure the clock stays at the last change handled, not at the limit: with 10s
        // allowed and the next change 12s away, no time passes at all.
        if (! next.has_value() || *next > limit)
            return false;

        // Stepping exactly to the change means that, on success, getTime is the moment the
        // condition came true. The deaf unit's test measures an arrival that way.
        units.advanceTo (*next);
    }

    return true;
}

// Appends the Intel HEX checksum, the byte that brings the sum of the whole record to zero modulo
// 256. The address record for 0x1D01 sums to 0x02 + 0x04 + 0x1D + 0x01 = 0x24, so its checksum is
// 0xDC.
Bytes withChecksum (Bytes record)
{
    uint8_t sum = 0;

    for (auto byte : record)
        sum = (uint8_t) (sum + byte);

    // A sum of zero gives 0x100, which the cast turns into the right checksum, 0x00.
    record.push_back ((uint8_t) (0x100 - sum));
    return record;
}

// Record type 0x04 sets the upper 16 bits of the addresses that follow: 0x1D01 makes a data record
// at offset 0x000F land at 0x1D01000F.
Bytes addressRecord (uint16_t upper) { return withChecksum ({ 0x02, 0x00, 0x00, 0x04, (uint8_t) (upper >> 8), (uint8_t) upper }); }

// Lays a record out as byte count, offset with the high byte first, type 0x00, then the data. The
// count is one byte, so data must hold at most 255 bytes.
Bytes dataRecord (uint16_t offset, const Bytes& data)
{
    Bytes record { (uint8_t) data.size(), (uint8_t) (offset >> 8), (uint8_t) offset, 0x00 };
    record.insert (record.end(), data.begin(), data.end());
    return withChecksum (record);
}

// Builds the payload of command 0x03: its code, then one or two binary records back to back with
// nothing between them. Without an address record the unit goes on with the upper address it
// already has.
Bytes programCommand (const Bytes& a, const Bytes& b = {})
{
    Bytes payload { 0x03 };
    payload.insert (payload.end(), a.begin(), a.end());
    payload.insert (payload.end(), b.begin(), b.end());
    return payload;
}

// Each value shows its own position, 0xA0 at offset 0 up to 0xAF at offset 15, so a single flash
// byte tells whether the data landed in the right place.
Bytes sixteenBytes()
{
    Bytes data;

    for (uint8_t i = 0; i < 16; ++i)
        data.push_back ((uint8_t) (0xA0 + i));

    return data;
}

// Byte 0 stays zero as the HID report ID and the request follows it. The report has its full
// length because a shorter write is refused.
Bytes enterBootloaderReport()
{
    Bytes report (QuellonReports::outputReportLength, 0x00);
    report[1] = QuellonReports::enterBootloaderRequest;
    return report;
}
} // namespace

TEST (SimulatedQuellon, AnswersCheckDeviceWithItsVersion)
{
    SimUnits units (quickBootloader(), {});
    UnitLink link (units);
    // An answer starts with the code of the command it belongs to; the version follows as 1 and 2.
    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
}

// NOR programming can only turn one bits into zeros; turning them back takes an erase. The first
// write therefore asks the still unerased flash for the impossible, and the second, after the
// erase, does not.
TEST (SimulatedQuellon, ProgrammingWithoutEraseIsANorFault)
{
    SimUnits units (quickBootloader(), {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);

    // Writing 0xFF needs every bit to be one, which the firmware already in the flash does not
    // allow. The command is still answered as usual, so the fault shows only in the count.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D01), dataRecord (0x0000, Bytes (16, 0xFF)))), Bytes { 0x03 });
    EXPECT_GT (device.norFaultCount(), 0u);

    link.sendCommand ({ 0x02 });
    // The fault count is compared with its value just before the write, since the first write has
    // already raised it.
    const auto faultsBefore = device.norFaultCount();
    // This command has no address record: the upper address 0x1D01 from the first program command
    // has outlasted the erase, as the byte read at 0x1D01000F shows.
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, sixteenBytes()))), Bytes { 0x03 });
    EXPECT_EQ (device.norFaultCount(), faultsBefore);
    EXPECT_EQ (device.flashByte (0x1D01000F), 0xAF);
}

TEST (SimulatedQuellon, IgnoresWhatItCannotTrust)
{
    auto badChecksum = dataRecord (0x0000, sixteenBytes());
    // Flipping one bit of the last byte spoils the checksum alone; the data stays intact.
    badChecksum.back() ^= 0x01;
    auto cutShort = dataRecord (0x0000, sixteenBytes());
    // The full record is 21 bytes long: 4 of header, 16 of data and the checksum. Cut to 10, it
    // still announces 16 bytes of data.
    cutShort.resize (10);
    auto wrongCrc = QuellonSim::SimFrameCodec::encode ({ 0x01 }, 0x0001);
    // The zero in front is the report ID, which the raw report carries ahead of the frame.
    wrongCrc.insert (wrongCrc.begin(), 0x00);

    // A row with bytes in write sends them as a raw report. An empty write means that the payload
    // at the same index in payloads goes out as a proper frame instead.
    const struct
    {
        const char* name;
        Bytes write;
        int malformedFrames, rejectedCommands;
    } cases[] = {
        { "bad record checksum", {}, 0, 1 },
        { "record cut short", {}, 0, 1 },
        { "frame with a wrong CRC", wrongCrc, 1, 0 },
        { "frame too short for a CRC", { 0x00, 0x01, 0x21, 0x04 }, 1, 0 },
        { "unknown command", {}, 0, 1 },
        { "readCrc of the wrong length", {}, 0, 1 },
    };

    // Runs parallel to cases, so both must keep the same order and length. The two empty entries
    // belong to the rows that send a raw report.
    const Bytes payloads[] = { programCommand (addressRecord (0x1D01), badChecksum),
                               programCommand (cutShort),
                               {},
                               {},
                               { 0x07 },
                               { 0x04, 0x00, 0x00 } };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // New units for every row let the counts below start at zero.
        SimUnits units (quickBootloader(), {});
        const QuellonSim::SimDeviceProbe device (units, 0);
        UnitLink link (units);

        if (cases[i].write.empty())
            link.writeCommand (payloads[i]);
        else
            link.writeReport (cases[i].write.data(), cases[i].write.size());

        // The unit keeps silent about what it ignores; the 20ms are virtual.
        EXPECT_FALSE (link.awaitReply (20ms).has_value()) << cases[i].name;
        // The two counts tell the layers apart: a frame that fails its CRC or is too short for one
        // is malformed, while a sound frame with bad contents is a rejected command.
        EXPECT_EQ (device.malformedFrames(), cases[i].malformedFrames) << cases[i].name;
        EXPECT_EQ (device.rejectedCommands(), cases[i].rejectedCommands) << cases[i].name;
        // In the first row a good address record comes before the bad one, and still no byte may
        // be programmed.
        EXPECT_EQ (device.programmedByteCount(), 0u) << cases[i].name;
    }
}

TEST (SimulatedQuellon, AddressesLinearlyAcross64k)
{
    SimUnits units (quickBootloader(), {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);
    link.sendCommand ({ 0x02 });

    // The data starts four bytes below a 64K border: 0xA0 to 0xA3 fill 0x1D06FFFC to 0x1D06FFFF,
    // and the other twelve go on from 0x1D070000 to 0x1D07000B instead of wrapping to 0x1D060000.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D06), dataRecord (0xFFFC, sixteenBytes()))), Bytes { 0x03 });
    // The upper address stays set for the next command.
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, { 0x12, 0x34, 0x56, 0x78 }))), Bytes { 0x03 });

    EXPECT_EQ (device.flashByte (0x1D06FFFC), 0xA0);
    EXPECT_EQ (device.flashByte (0x1D070000), 0xA4);
    EXPECT_EQ (device.flashByte (0x1D07000B), 0xAF);
    // The second command lands at 0x1D060000, so running over the border has not changed the upper
    // address that was set.
    EXPECT_EQ (device.flashByte (0x1D060000), 0x12);
    // 16 bytes from the first command and 4 from the second.
    EXPECT_EQ (device.programmedByteCount(), 20u);
    EXPECT_EQ (device.norFaultCount(), 0u);
}

TEST (SimulatedQuellon, CountsDataOutsideTheFlashWithoutFaulting)
{
    SimUnits units (quickBootloader(), {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);

    // Address 0x00002FF0 lies outside the flash. The command is answered like any other, and its
    // four bytes are only counted.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x0000), dataRecord (0x2FF0, { 1, 2, 3, 4 }))), Bytes { 0x03 });
    EXPECT_EQ (device.outOfFlashBytes(), 4u);
    EXPECT_EQ (device.programmedByteCount(), 0u);
    EXPECT_EQ (device.norFaultCount(), 0u);
}

TEST (SimulatedQuellon, ReportsTheCrcOfAFlashRange)
{
    SimUnits units (quickBootloader(), {});
    UnitLink link (units);
    link.sendCommand ({ 0x02 });
    link.sendCommand (programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, sixteenBytes())));

    const auto data = sixteenBytes();
    const auto crc = FrameCodec::computeFrameCrc (data.data(), (uint32_t) data.size());
    // The address comes low byte first, F0 2F C0 1F for 0x1FC02FF0, followed by the number of
    // bytes, 16. The whole command is 11 bytes long; the three-byte one in the test of ignored
    // input is rejected.
    const Bytes readCrc { 0x04, 0xF0, 0x2F, 0xC0, 0x1F, 16, 0, 0, 0, 0, 0 };
    // The CRC is the one frames use, taken over the flash bytes, and comes back low byte first.
    EXPECT_EQ (link.sendCommand (readCrc), (Bytes { 0x04, (uint8_t) (crc & 0xff), (uint8_t) (crc >> 8) }));
}

TEST (SimulatedQuellon, SpoilsTheAnswerToTheChosenCommand)
{
    using QuellonSim::FaultKind;
    using Rules = std::vector<QuellonSim::FaultRule>;

    // A rule names its fault, then which command it strikes, the command code it counts (0 counts
    // all), a delay in milliseconds and a reply code. The rule counted per code waits for a second
    // 0x02, and since only 0x01 is sent, it never strikes.
    const struct
    {
        const char* name;
        Rules rules;
        std::vector<Bytes> repliesToSecondCommand;
    } cases[] = {
        { "drop", Rules { { FaultKind::dropAnswer, 2 } }, {} },
        { "corrupt", Rules { { FaultKind::corruptAnswer, 2 } }, {} },
        { "duplicate", Rules { { FaultKind::duplicateAnswer, 2 } }, { { 0x01, 1, 2 }, { 0x01, 1, 2 } } },
        { "delay", Rules { { FaultKind::delayAnswer, 2, 0, 30 } }, { { 0x01, 1, 2 } } },
        { "unknown reply code", Rules { { FaultKind::unknownReplyCode, 2, 0, 0, 0x06 } }, { { 0x06, 1, 2 } } },
        { "counted per code", Rules { { FaultKind::dropAnswer, 2, 0x02 } }, { { 0x01, 1, 2 } } },
        { "extra reply just before the answer", Rules { { FaultKind::extraReply, 2, 0, 0, 0x03 } }, { { 0x03 }, { 0x01, 1, 2 } } },
        { "extra reply, the answer lost", Rules { { FaultKind::extraReply, 2, 0, 0, 0x03 }, { FaultKind::dropAnswer, 2 } }, { { 0x03 } } },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig config;
        config.faults = c.rules;
        SimUnits units (quickBootloader (config), {});
        UnitLink link (units);

        // The first command must be answered normally, which shows that a rule for the second
        // command leaves it alone.
        ASSERT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 })) << c.name;
        link.writeCommand ({ 0x01 });

        std::vector<Bytes> replies;

        // Collects replies until 200ms pass without one. That wait must be longer than the 30ms of
        // the delayed answer, or the row would end with no reply.
        while (auto reply = link.awaitReply (200ms))
            replies.push_back (*reply);

        EXPECT_EQ (replies, c.repliesToSecondCommand) << c.name;
    }
}

TEST (SimulatedQuellon, StrayReportsDoNotHideTheAnswer)
{
    QuellonSim::DeviceConfig config;
    // Two reports that are no answer come ahead of each real one, and the exchange must still end
    // with the right reply.
    config.strayReportsBeforeEachAnswer = 2;
    SimUnits units (quickBootloader (config), {});
    UnitLink link (units);

    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
    EXPECT_EQ (link.sendCommand ({ 0x02 }), Bytes { 0x02 });
}

TEST (SimulatedQuellon, UnplugsAfterTheChosenNumberOfProgramCommands)
{
    QuellonSim::DeviceConfig config;
    // The unit carries out two program commands and leaves the bus on the third, which is neither
    // answered nor counted as handled.
    config.unplugAfterProgramCommands = 2;
    SimUnits units (quickBootloader (config), {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);
    link.sendCommand ({ 0x02 });

    const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    // Sent without waiting for a reply, because the unit leaves on taking it.
    link.writeCommand (command);

    uint8_t buffer[QuellonReports::readBufferSize];
    EXPECT_FALSE (device.isPresent());
    // On a handle whose unit is gone a read gives -1, which differs from a read that merely finds
    // nothing yet.
    EXPECT_EQ (link.readReport (buffer), -1);
    EXPECT_EQ (link.writeCommand (command), WriteResult::notConnected);
    EXPECT_EQ (device.programCommandsHandled(), 2);
}

TEST (SimulatedQuellon, StopsAnsweringAfterTheChosenNumberOfCommands)
{
    QuellonSim::DeviceConfig config;
    // Every command counts towards the limit, whatever its code, so the 0x01 below goes unanswered
    // as well as the second 0x02.
    config.silentAfterCommands = 1;
    SimUnits units (quickBootloader (config), {});
    UnitLink link (units);

    EXPECT_EQ (link.sendCommand ({ 0x02 }), Bytes { 0x02 });
    EXPECT_EQ (link.sendCommand ({ 0x02 }), std::nullopt);
    EXPECT_EQ (link.sendCommand ({ 0x01 }), std::nullopt);
    EXPECT_EQ (QuellonSim::SimDeviceProbe (units, 0).commandsReceived(), 3) << "it takes them, and answers none";
}

// A bench that runs for hours adds each unit as it is plugged in and forgets it once taken away.
TEST (SimulatedQuellon, UnitsAddedTakeTheNextNumbersAndThoseRemovedAreForgotten)
{
    const auto dump = testing::TempDir() + "added-units-flash";
    QuellonSim::Config config = quickBootloader();
    // The bus starts empty, so the numbers 0 and 1 below come from addUnit alone.
    config.devices.clear();
    config.dumpPath = dump;
    SimUnits units (config, {});
    QuellonSim::DeviceConfig unit;
    unit.startInBootloader = true;
    unit.usbPort = "1-3";

    ASSERT_EQ (units.addUnit (unit, units.getTime()), 0);
    UnitLink first (units);
    ASSERT_TRUE (first.isOpen());
    ASSERT_EQ (first.sendCommand ({ 0x02 }), Bytes { 0x02 }); // erase
    const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
    ASSERT_EQ (first.sendCommand (command), Bytes { 0x03 });

    // Taken away: off the bus, its flash in its dump file, and gone from the model.
    units.removeUnit (0, units.getTime());
    EXPECT_EQ (units.findUnit (0), nullptr);
    EXPECT_TRUE (units.enumerate (units.getTime()).empty());
    EXPECT_EQ (first.writeCommand ({ 0x02 }), WriteResult::notConnected);
    // The dump is already there to read, though writeDumps has not been called: removing the unit
    // wrote it.
    std::ifstream kept (dump);
    std::string line;
    EXPECT_TRUE (std::getline (kept, line));
    EXPECT_EQ (line, "1d010000 a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

    // The next unit takes the next number, a path no appearance had, and a serial number of its own.
    ASSERT_EQ (units.addUnit (unit, units.getTime()), 1);
    const auto listed = units.enumerate (units.getTime());
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].unitIndex, 1);
    EXPECT_EQ (listed[0].path, "quellon-sim:hidraw1");
    EXPECT_EQ (listed[0].serialNumber, L"QSIM1001");
    // Only the part from the slash on is compared, as that is where the unit's own port stands.
    // Without a slash substr would throw, which also fails the test.
    EXPECT_EQ (listed[0].location.substr (listed[0].location.find ('/')), "/1-3");
    units.removeUnit (1, units.getTime());
    units.writeDumps(); // only the units still there
    std::remove (dump.c_str());
    // The second unit's dump has the suffix .1. Removing a file that does not exist only returns
    // an error, so the cleanup works either way.
    std::remove ((dump + ".1").c_str());
}

// Follows a full round trip: application 0xF0A0, away from the bus, bootloader, run command,
// application again. Each change of mode is a new appearance on the bus, so the bootloader is
// reached through a second link.
TEST (SimulatedQuellon, EntersItsBootloaderOnRequestAndRunsTheApplicationAgain)
{
    QuellonSim::Config config;
    config.reappearMs = 20;
    config.latencyMs = 0;
    SimUnits units (config, {});
    const QuellonSim::SimDeviceProbe device (units, 0);

    {
        UnitLink application (units, 0xF0A0);
        ASSERT_TRUE (application.isOpen());

        const auto report = enterBootloaderReport();
        EXPECT_EQ (application.writeReport (report.data(), report.size()), WriteResult::taken);
        EXPECT_EQ (device.lastApplicationWrite(), report);

        uint8_t buffer[QuellonReports::readBufferSize];
        // The request makes the unit leave at once, so the application's handle is already dead
        // before any time passes.
        EXPECT_EQ (application.readReport (buffer), -1);
    }

    ASSERT_TRUE (passUntil (units, [&]
                            { return device.isInBootloader(); }));

    UnitLink bootloader (units);
    ASSERT_TRUE (bootloader.isOpen());
    // The run command 0x05 gets no answer, so nullopt is the expected outcome here, and
    // runCommands shows that it arrived.
    EXPECT_EQ (bootloader.sendCommand ({ 0x05 }), std::nullopt);
    EXPECT_EQ (device.runCommands(), 1);

    ASSERT_TRUE (passUntil (units, [&]
                            { return device.productId() == 0xF0A0; }));
    EXPECT_EQ (device.enterBootloaderRequests(), 1);
}

TEST (SimulatedQuellon, CanStayAwayAfterTheBootloaderRequest)
{
    QuellonSim::Config config;
    config.devices.front().reappearInBootloader = false;
    // With no delay the unit would be back at once if it came back at all, so its absence after 5s
    // is down to the setting above.
    config.reappearMs = 0;
    SimUnits units (config, {});

    {
        UnitLink application (units, 0xF0A0);
        const auto report = enterBootloaderReport();
        application.writeReport (report.data(), report.size());
    }

    pass (units, 5s);
    EXPECT_FALSE (QuellonSim::SimDeviceProbe (units, 0).isPresent());
    EXPECT_TRUE (units.enumerate (units.getTime()).empty());
    EXPECT_FALSE (UnitLink (units).isOpen());
}

TEST (SimulatedQuellon, DumpsOneLinePerRunOfSixteenBytes)
{
    std::map<uint32_t, uint8_t> bytes;

    // Eighteen bytes in a row make one full line of sixteen and a second line with the remaining
    // two, at 1d010010.
    for (uint32_t i = 0; i < 18; ++i)
        bytes[0x1D010000 + i] = (uint8_t) i;

    // A gap in the addresses starts a new line, at the byte's own address and without filler.
    bytes[0x1FC02FF0] = 0xAB;

    EXPECT_EQ (QuellonSim::formatDump (bytes),
               "1d010000 000102030405060708090a0b0c0d0e0f\n"
               "1d010010 1011\n"
               "1fc02ff0 ab\n");
}

namespace
{
void setQuellonSim (const char* text)
{
#ifdef _WIN32
    // On Windows an empty value removes the variable, so a null text and an empty one come to the
    // same there.
    _putenv_s ("QUELLON_SIM", text != nullptr ? text : "");
#else
    if (text != nullptr)
        setenv ("QUELLON_SIM", text, 1);
    else
        unsetenv ("QUELLON_SIM");
#endif
}
} // namespace

TEST (SimulatedQuellon, ReadsItsWorldFromTheEnvironment)
{
    QuellonSim::Config twoUnits;
    twoUnits.devices.resize (2);
    twoUnits.eraseMs = 250;
    // Units count from zero in the text too: unit1 is the second device.
    twoUnits.devices[1].usbPort = "3-2.1";

    // Each row expects either a whole configuration or the start of the reason for refusing the
    // text. A variable that is unset and one that is empty both give the default world.
    const std::pair<const char*, std::variant<QuellonSim::Config, std::string>> cases[] = {
        { nullptr, QuellonSim::Config {} },
        { "", QuellonSim::Config {} },
        { "units=2 erase=250 unit1.port=3-2.1", twoUnits },
        { "units=2 erase=fast", std::string ("\"erase=fast\"") },
    };

    for (const auto& [text, expected] : cases)
    {
        setQuellonSim (text);
        const auto world = QuellonSim::worldFromEnvironment();
        // Cleared before anything is checked, so that a failing row cannot leave its world to the
        // tests that follow.
        setQuellonSim (nullptr);

        // A malformed text is judged by the start of its reason only: rfind from position 0
        // matches nowhere else, so the rest of the wording may change.
        if (const auto* config = std::get_if<QuellonSim::Config> (&expected))
            EXPECT_TRUE (std::get_if<QuellonSim::Config> (&world) != nullptr && std::get<QuellonSim::Config> (world) == *config) << (text ? text : "unset");
        else
            EXPECT_TRUE (std::get_if<QuellonSim::SimWorldText::Malformed> (&world) != nullptr
                         && std::get<QuellonSim::SimWorldText::Malformed> (world).reason.rfind (std::get<std::string> (expected), 0) == 0)
                << text;
    }
}

TEST (SimulatedQuellon, DumpsWhatWasProgrammed)
{
    // The dump a separate process leaves at exit has this form; the demo's test compares one with the image.
    const auto dumpPath = testing::TempDir() + "quellon-sim-dump.txt";
    // Clears away a dump left by an earlier run, which could otherwise pass for the one written
    // here.
    std::remove (dumpPath.c_str());
    SimUnits units (quickBootloader(), {});

    {
        UnitLink link (units);
        link.sendCommand ({ 0x02 });
        // The erase touches far more flash than this, yet the dump must list only the two bytes
        // programmed since.
        link.sendCommand (programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, { 0x12, 0x34 })));
    }

    ASSERT_TRUE (QuellonSim::SimDeviceProbe (units, 0).writeDump (dumpPath));
    std::ifstream dump (dumpPath);
    const std::string text ((std::istreambuf_iterator<char> (dump)), std::istreambuf_iterator<char>());
    EXPECT_EQ (text, "1fc02ff0 1234\n");

    std::remove (dumpPath.c_str());
}

TEST (SimulatedQuellon, TakesWholeOutputReportsOnly)
{
    SimUnits units (quickBootloader(), {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);

    // The whole frame lies in the first eight bytes, so only the length can make it fail.
    auto check = wholeReport ({ 0x01 });
    // Makes the buffer as long as the longest write below, so that the 66 byte case does not read
    // past its end.
    check.resize (66);
    // One byte short and one byte over are both refused, as is an empty write. At 8 the frame is
    // complete and still does not count.
    const size_t wrongLengths[] = { 0, 1, 8, 64, 66 };

    for (const auto length : wrongLengths)
        EXPECT_EQ (link.writeRaw (check.data(), length), WriteResult::notWholeReport) << length;

    // Refused writes have a count of their own. They never get as far as the frame parser, so they
    // are neither commands nor malformed frames.
    EXPECT_EQ (device.writesRejected(), (int) std::size (wrongLengths));
    EXPECT_EQ (device.commandsReceived(), 0);
    EXPECT_EQ (device.malformedFrames(), 0);

    EXPECT_EQ (link.writeRaw (check.data(), QuellonReports::outputReportLength), WriteResult::taken);
    EXPECT_EQ (device.commandsReceived (0x01), 1);
}

TEST (SimulatedQuellon, AnswersFallDueAfterTheLatencyNotBefore)
{
    // A read hands out only what is due at its moment.
    auto config = quickBootloader();
    config.latencyMs = 40;
    QuellonSim::SimUnits units (config, {});
    const auto opened = units.open ("quellon-sim:hidraw0", 0ms);
    ASSERT_TRUE (opened.handle.has_value());
    const auto handle = *opened.handle;

    const auto check = wholeReport ({ 0x01 });
    ASSERT_EQ (units.write (handle, check.data(), check.size(), 5ms).result, QuellonSim::SimUnits::WriteResult::taken);
    // The answer is due 40ms after the write at 5ms. With nothing else planned, that is also the
    // units' next event.
    EXPECT_EQ (units.nextReportDue (handle), QuellonSim::SimUnits::Time (45ms));
    EXPECT_EQ (units.nextEventTime(), QuellonSim::SimUnits::Time (45ms));

    std::vector<uint8_t> report;
    EXPECT_EQ (units.read (handle, 44ms, report), QuellonSim::SimUnits::ReadResult::nothingDue);
    ASSERT_EQ (units.read (handle, 45ms, report), QuellonSim::SimUnits::ReadResult::report);
    // A report read back has 64 bytes, without the report ID byte that a written one starts with.
    EXPECT_EQ (report.size(), 64u);
    // A report is handed out once: a second read at the same moment finds nothing, and no event is
    // left.
    EXPECT_EQ (units.read (handle, 45ms, report), QuellonSim::SimUnits::ReadResult::nothingDue);
    EXPECT_FALSE (units.nextEventTime().has_value());
}

TEST (SimulatedQuellon, TakesANewPathEachTimeItArrives)
{
    QuellonSim::Config config;
    config.devices.push_back ({});
    config.latencyMs = 0;
    config.reappearMs = 10;
    SimUnits units (config, {});
    const QuellonSim::SimDeviceProbe first (units, 0), second (units, 1);

    EXPECT_EQ (first.path(), "quellon-sim:hidraw0");
    EXPECT_EQ (second.path(), "quellon-sim:hidraw1");

    const auto application = units.open ("quellon-sim:hidraw0", units.getTime()).handle;
    ASSERT_TRUE (application.has_value());
    const auto request = enterBootloaderReport();
    ASSERT_EQ (units.write (*application, request.data(), request.size(), units.getTime()).result, WriteResult::taken);
    // Between two appearances the unit has no path.
    EXPECT_EQ (first.path(), "");

    ASSERT_TRUE (passUntil (units, [&]
                            { return first.isInBootloader(); }));
    // Numbers are never used again: 0 and 1 went to the two units at the start, so this arrival
    // takes 2 and the next one 3. The serial number stays, which lets a caller recognise the unit.
    EXPECT_EQ (first.path(), "quellon-sim:hidraw2");
    EXPECT_EQ (first.serialNumber(), L"QSIM1000");
    EXPECT_FALSE (units.open ("quellon-sim:hidraw0", units.getTime()).handle.has_value());

    const auto listed = units.enumerate (units.getTime());
    ASSERT_EQ (listed.size(), 2u);
    // The list follows the units' order, not their paths: the first unit leads although hidraw2 is
    // the newer path.
    EXPECT_EQ (listed[0].path, "quellon-sim:hidraw2");
    EXPECT_EQ (listed[0].serialNumber, L"QSIM1000");
    EXPECT_EQ (listed[0].productId, 0xF0A1);

    const auto bootloader = units.open ("quellon-sim:hidraw2", units.getTime()).handle;
    ASSERT_TRUE (bootloader.has_value());
    // The application's handle still counts as open after its unit has left; only close gives it
    // back. That makes two open at once.
    EXPECT_EQ (units.getPeakOpenHandles(), 2);

    const auto run = wholeReport ({ 0x05 });
    ASSERT_EQ (units.write (*bootloader, run.data(), run.size(), units.getTime()).result, WriteResult::taken);
    ASSERT_TRUE (passUntil (units, [&]
                            { return first.mode() == QuellonSim::DeviceMode::application; }));
    EXPECT_EQ (first.path(), "quellon-sim:hidraw3");
    EXPECT_EQ (second.path(), "quellon-sim:hidraw1");

    units.close (*application);
    units.close (*bootloader);

    // A reset starts the path numbers again from 0, and the probes made before it go on working.
    units.reset (config, units.getTime());
    EXPECT_EQ (first.path(), "quellon-sim:hidraw0");
}

TEST (SimulatedQuellon, ArrivesLateInItsConfiguredMode)
{
    // In virtual time: on a loaded machine, real time may pass the arrival before the first look.

    for (const bool inBootloader : { false, true })
    {
        QuellonSim::Config config;
        config.devices.front().appearAfterMs = 40;
        config.devices.front().startInBootloader = inBootloader;
        QuellonSim::SimUnits units (config, {});
        const QuellonSim::SimDeviceProbe device (units, 0);

        // Passing a moment to enumerate moves the units there first, so no separate advanceTo is
        // needed.
        EXPECT_TRUE (units.enumerate (39ms).empty()) << inBootloader;
        EXPECT_FALSE (device.isPresent()) << inBootloader;
        EXPECT_EQ (units.nextEventTime(), QuellonSim::SimUnits::Time (40ms)) << inBootloader;

        // The arrival counts from its very moment: absent at 39ms, listed at 40ms.
        const auto appearances = units.enumerate (40ms);
        ASSERT_EQ (appearances.size(), 1u) << inBootloader;
        EXPECT_EQ (appearances[0].productId, inBootloader ? 0xF0A1 : 0xF0A0) << inBootloader;
        EXPECT_TRUE (device.isPresent()) << inBootloader;
        EXPECT_EQ (device.isInBootloader(), inBootloader);
        EXPECT_EQ (device.path(), "quellon-sim:hidraw0") << inBootloader;
    }
}

TEST (SimulatedQuellon, SlowOpensAndBlockingWritesTakeTheirTime)
{
    // The model in virtual time: how long each takes, and that the unit takes a blocking
    // write's report when the write returns, not before.
    QuellonSim::DeviceConfig slow;
    slow.openDelayMs = 60;
    slow.writeBlockMs = 30;
    SimUnits units (quickBootloader (slow), {});
    const QuellonSim::SimDeviceProbe device (units, 0);

    const auto opened = units.open ("quellon-sim:hidraw0", 10ms);
    ASSERT_TRUE (opened.handle.has_value());
    // Begun at 10ms, the open ends at 70ms, which is why the write below starts then.
    EXPECT_EQ (opened.took, SimUnits::Time (60ms));

    const auto check = wholeReport ({ 0x01 });
    const auto writing = units.beginWrite (*opened.handle, check.data(), check.size(), 70ms);
    ASSERT_EQ (writing.result, SimUnits::WriteResult::taken);
    EXPECT_EQ (writing.doneAt, SimUnits::Time (100ms));
    // One millisecond before the write returns, the unit has still received nothing.
    units.advanceTo (99ms);
    EXPECT_EQ (device.commandsReceived(), 0);
    // The second half of a write hands the report to the unit. It needs the same bytes again and
    // the moment beginWrite named as its end.
    EXPECT_EQ (units.finishWrite (*opened.handle, check.data(), 100ms).result, SimUnits::WriteResult::taken);
    EXPECT_EQ (device.commandsReceived(), 1);

    // write does both halves in one call and tells how long they took.
    const auto again = units.write (*opened.handle, check.data(), check.size(), 200ms);
    EXPECT_EQ (again.result, SimUnits::WriteResult::taken);
    EXPECT_EQ (again.took, SimUnits::Time (30ms));
    EXPECT_EQ (device.commandsReceived(), 2);

    // A unit that leaves while it is being opened is not opened.
    const auto opening = units.beginOpen ("quellon-sim:hidraw0", 300ms);
    // The open runs from 300ms to 360ms, so the cable is pulled halfway through it. The refusal
    // comes only when the open is finished.
    units.unplug (0, 330ms);
    EXPECT_FALSE (units.isStillThere (opening));
    const auto late = units.finishOpen (opening, opening.doneAt);
    EXPECT_FALSE (late.handle.has_value());
    EXPECT_EQ (late.refusal, SimUnits::OpenRefusal::noSuchDevice);
}

TEST (SimulatedQuellon, CanRefuseOrDropCommandsWhileBusy)
{
    using QuellonSim::FaultKind;

    // Two ways of being busy, an erase and an answer held back by a fault, each meet three
    // behaviours: refuse the second write, queue it, or take it and lose it. A lost command looks
    // like success to the writer.
    const struct
    {
        const char* name;
        bool refuse, drop;
        Bytes firstCommand;
        std::vector<QuellonSim::FaultRule> faults;
        WriteResult secondWrite;
    } cases[] = {
        { "erasing: refused", true, false, { 0x02 }, {}, WriteResult::timedOut },
        { "answer delayed by a fault: refused", true, false, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, WriteResult::timedOut },
        { "erasing: taken, answered in its turn", false, false, { 0x02 }, {}, WriteResult::taken },
        { "answer delayed by a fault: taken, answered in its turn", false, false, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, WriteResult::taken },
        { "erasing: taken and lost", false, true, { 0x02 }, {}, WriteResult::taken },
        { "answer delayed by a fault: taken and lost", false, true, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, WriteResult::taken },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig busy;
        busy.refuseWritesWhileBusy = c.refuse;
        busy.dropCommandsWhileBusy = c.drop;
        busy.faults = c.faults;
        auto config = quickBootloader (busy);
        // As long as the fault's delay, so both kinds of busy last 60ms.
        config.eraseMs = 60;
        SimUnits units (config, {});
        const QuellonSim::SimDeviceProbe device (units, 0);
        UnitLink link (units);

        const auto first = wholeReport (c.firstCommand), check = wholeReport ({ 0x01 });
        ASSERT_EQ (link.writeRaw (first.data(), first.size()), WriteResult::taken) << c.name;
        EXPECT_EQ (link.writeRaw (check.data(), check.size()), c.secondWrite) << c.name;
        // The second command is carried out only if it was taken and not dropped; the counts below
        // all follow from this.
        const bool secondCarriedOut = c.secondWrite == WriteResult::taken && ! c.drop;
        // A refused write counts as rejected. A dropped one does not, and it is missing from the
        // commands received too.
        EXPECT_EQ (device.writesRejected(), c.secondWrite == WriteResult::taken ? 0 : 1) << c.name;
        EXPECT_EQ (device.commandsReceived(), secondCarriedOut ? 2 : 1) << c.name;

        ASSERT_TRUE (link.awaitReply().has_value()) << c.name; // done with the first command
        // With the first answer in, the unit is free again and must take a write in every row.
        EXPECT_EQ (link.writeRaw (check.data(), check.size()), WriteResult::taken) << c.name;

        int laterAnswers = 0;

        while (link.awaitReply (100ms))
            ++laterAnswers;

        // The last write always brings one answer. A queued second command adds its own, which
        // makes two.
        EXPECT_EQ (laterAnswers, secondCarriedOut ? 2 : 1) << c.name; // a command taken while busy is answered in its turn, or never
    }
}

TEST (SimulatedQuellon, AccessCanBeGrantedLater)
{
    QuellonSim::DeviceConfig denied;
    denied.opens = false;
    SimUnits units (quickBootloader (denied), {});
    QuellonSim::SimDeviceProbe device (units, 0);

    const auto refused = units.open ("quellon-sim:hidraw0", units.getTime());
    EXPECT_FALSE (refused.handle.has_value());
    EXPECT_EQ (refused.refusal, SimUnits::OpenRefusal::permissionDenied);

    // Access is judged at each open, so the change takes effect without the unit leaving the bus,
    // and so does taking it back.
    device.setOpens (true);
    const auto granted = units.open ("quellon-sim:hidraw0", units.getTime()).handle;
    ASSERT_TRUE (granted.has_value());
    units.close (*granted);

    device.setOpens (false);
    EXPECT_FALSE (units.open ("quellon-sim:hidraw0", units.getTime()).handle.has_value());
}

TEST (SimulatedQuellon, ComesBackWithItsFlashAfterAPulledCable)
{
    using QuellonSim::DeviceMode;

    const struct
    {
        const char* name;
        // Minus one leaves the unit away until someone plugs it in; 20 brings it back by itself
        // after that many milliseconds.
        int replugAfterMs;
        std::function<void (SimUnits&, QuellonSim::SimDeviceProbe&)> plugBackIn;
        DeviceMode mode;
    } cases[] = {
        { "plugged in by hand, in its bootloader", -1, [] (auto&, auto& device)
          { device.plugIn (true); },
          DeviceMode::bootloader },
        { "plugged in by hand, running the application", -1, [] (auto&, auto& device)
          { device.plugIn (false); },
          DeviceMode::application },
        { "back by itself in its bootloader", 20, [] (auto& units, auto& device)
          { EXPECT_TRUE (passUntil (units, [&]
                                    { return device.isPresent(); })); },
          DeviceMode::bootloader },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig pulled;
        pulled.unplugAfterProgramCommands = 1;
        pulled.replugAfterMs = c.replugAfterMs;
        SimUnits units (quickBootloader (pulled), {});
        QuellonSim::SimDeviceProbe device (units, 0);
        UnitLink link (units);
        link.sendCommand ({ 0x02 });

        const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
        ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 }) << c.name;
        // The first command was carried out, so this second one triggers the unplugging and is
        // lost.
        link.writeCommand (command);
        ASSERT_FALSE (device.isPresent()) << c.name;

        c.plugBackIn (units, device);
        EXPECT_EQ (device.mode(), c.mode) << c.name;
        // Coming back is a new appearance, hence hidraw1 even though this is the only unit.
        EXPECT_EQ (device.path(), "quellon-sim:hidraw1") << c.name;
        EXPECT_EQ (device.flashByte (0x1D01000F), 0xAF) << c.name;

        uint8_t buffer[QuellonReports::readBufferSize];
        EXPECT_EQ (link.readReport (buffer), -1) << c.name; // the old handle stays dead

        if (c.mode == DeviceMode::bootloader)
        {
            // The cable is pulled once: the update can go on.
            UnitLink again (units);
            EXPECT_EQ (again.sendCommand (command), Bytes { 0x03 }) << c.name;
            // One command before the cable was pulled and one after; the lost one in between is
            // not counted.
            EXPECT_EQ (device.programCommandsHandled(), 2) << c.name;
        }
    }
}

TEST (SimulatedQuellon, CarriesModeAndFlashToTheNextProcessInAStateFile)
{
    const auto statePath = testing::TempDir() + "quellon-sim-state.txt";
    const auto program = programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, { 0x12, 0x34 }));
    const std::map<uint32_t, uint8_t> programmed { { 0x1FC02FF0, 0x12 }, { 0x1FC02FF1, 0x34 } };

    // A unit with default settings supplies the byte that the shipped firmware has at
    // programStart, so the expected value need not be written out here.
    SimUnits shipped (QuellonSim::Config(), {});
    const auto shippedFirmwareByte = QuellonSim::SimDeviceProbe (shipped, 0).flashByte (QuellonSim::SimFlash::programStart);

    auto interrupted = quickBootloader();
    auto reEnumerating = QuellonSim::Config();
    // A minute away from the bus, so the unit is certainly still between its two modes when the
    // state is saved.
    reEnumerating.reappearMs = 60000;
    QuellonSim::DeviceConfig pulled;
    // Zero makes the unit leave on the very first program command, before anything is programmed.
    pulled.unplugAfterProgramCommands = 0;
    auto goneForGood = quickBootloader (pulled);

    const struct
    {
        const char* name;
        // A reference, so that the loop can set the state path in the configuration even though
        // the rows are const. The configurations must outlive the table.
        QuellonSim::Config& firstProcess;
        std::function<void (SimUnits&)> beforeExit;
        std::string stateFile;
        QuellonSim::DeviceMode mode;
        std::map<uint32_t, uint8_t> programmedBytes;
        uint8_t firstProgramFlashByte;
    } cases[] = {
        { "in its bootloader, part programmed", interrupted, [&] (SimUnits& units)
          {
              UnitLink link (units);
              link.sendCommand ({ 0x02 });
              link.sendCommand (program);
          },
          "quellon-sim-state 1\ndevice 0 bootloader erased\n1fc02ff0 1234\n",
          QuellonSim::DeviceMode::bootloader,
          programmed,
          0xFF },
        { "re-enumerating into its bootloader", reEnumerating, [] (SimUnits& units)
          {
              // The unit is off the bus when this returns, yet the file must name the mode it is
              // on its way to, not absent.
              UnitLink application (units, 0xF0A0);
              const auto request = enterBootloaderReport();
              application.writeReport (request.data(), request.size());
          },
          "quellon-sim-state 1\ndevice 0 bootloader shipped\n",
          QuellonSim::DeviceMode::bootloader,
          {},
          shippedFirmwareByte },
        { "gone for good", goneForGood, [&] (SimUnits& units)
          {
              // The erase is carried out and the program command is lost with the unit, so the
              // next process finds erased flash and no programmed bytes.
              UnitLink link (units);
              link.sendCommand ({ 0x02 });
              link.writeCommand (program);
          },
          "quellon-sim-state 1\ndevice 0 absent erased\n",
          QuellonSim::DeviceMode::absent,
          {},
          0xFF },
    };

    for (const auto& c : cases)
    {
        // The path is shared by all rows. Without this, the first process of a row would start
        // from the state that the row before it saved.
        std::remove (statePath.c_str());
        c.firstProcess.statePath = statePath;
        SimUnits firstUnits (c.firstProcess, {});
        c.beforeExit (firstUnits);
        ASSERT_TRUE (firstUnits.saveState()) << c.name;

        std::ifstream file (statePath);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ (text.str(), c.stateFile) << c.name;

        // This configuration asks for nothing but the state file, so a mode other than application
        // can only have come from there.
        QuellonSim::Config nextProcess;
        nextProcess.statePath = statePath;
        SimUnits nextUnits (nextProcess, {});
        const QuellonSim::SimDeviceProbe device (nextUnits, 0);

        EXPECT_EQ (device.mode(), c.mode) << c.name;
        EXPECT_EQ (device.programmedBytes(), c.programmedBytes) << c.name;
        EXPECT_EQ (device.flashByte (QuellonSim::SimFlash::programStart), c.firstProgramFlashByte) << c.name;
        // The erased flash is carried over but the count is not: the new process has not erased
        // anything itself.
        EXPECT_EQ (device.eraseCount(), 0) << c.name;
    }

    std::remove (statePath.c_str());
}

/** A write to a unit that reads nothing for a while (its first erase, deaf-erase): how the
    system's write ends, and when, if ever, the unit gets it. */
struct DeafWrite
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool lateWrites; // Windows' hidapi
    SimUnits::Time deafFor;
    WriteResult result;
    // This and arrivesAfter count from the start of the second write, at 10ms, not from the start
    // of the erase.
    SimUnits::Time returnsAfter;
    std::optional<SimUnits::Time> arrivesAfter;
};

class WriteToADeafUnit : public testing::TestWithParam<DeafWrite>
{
};

TEST_P (WriteToADeafUnit, WaitsAsTheSystemWaitsAndArrivesWhenTheUnitReadsAgain)
{
    const auto& row = GetParam();
    QuellonSim::DeviceConfig deaf;
    deaf.deafEraseMs = (int) std::chrono::duration_cast<std::chrono::milliseconds> (row.deafFor).count();
    auto config = quickBootloader (deaf);
    config.lateWrites = row.lateWrites;
    SimUnits units (config, {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    const auto handle = *units.open ("quellon-sim:hidraw0", 0ms).handle;

    const auto erase = wholeReport ({ 0x02 });
    // The erase is taken at 0ms and makes the unit deaf from then on, so the write after it at
    // 10ms is the one that meets a deaf unit.
    ASSERT_EQ (units.write (handle, erase.data(), erase.size(), 0ms).result, WriteResult::taken);
    const auto check = wholeReport ({ 0x01 });
    const auto written = units.write (handle, check.data(), check.size(), 10ms);
    EXPECT_EQ (written.result, row.result);
    EXPECT_EQ (written.took, row.returnsAfter);

    // The 60s are well beyond the longest deafness, 8s, so a write that has not arrived by then
    // never will. If it arrived while write was still waiting, this returns at once.
    const bool arrived = passUntil (
        units, [&]
        { return device.commandsReceived (0x01) == 1; },
        60s);
    EXPECT_EQ (arrived, row.arrivesAfter.has_value());

    if (row.arrivesAfter.has_value())
    {
        EXPECT_EQ (units.getTime(), 10ms + *row.arrivesAfter);
    }
}

// A unit deaf for 3s reads again 2990ms after a write begun at 10ms. With 8s the Linux write gives
// up after 5s and is gone, while the Windows one gives up after 1s but stays pending and arrives
// after 7990ms. Deaf for 1s, the unit reads again after 990ms, just inside that limit.
INSTANTIATE_TEST_SUITE_P (
    Writes,
    WriteToADeafUnit,
    testing::Values (DeafWrite { "LinuxTakenWhenItReadsAgain", false, 3s, WriteResult::taken, 2990ms, 2990ms },
                     DeafWrite { "LinuxTimesOutAfterFiveSecondsAndNeverArrives", false, 8s, WriteResult::timedOut, 5s, std::nullopt },
                     DeafWrite { "WindowsTimedOutAfterASecondYetArrives", true, 8s, WriteResult::timedOut, 1s, 7990ms },
                     DeafWrite { "WindowsTakenWithinASecond", true, 1s, WriteResult::taken, 990ms, 990ms }),
    [] (const auto& info)
    { return std::string (info.param.name); });

TEST (SimulatedQuellon, AWriteLeftPendingGoesFirstAndAClosedHandleCancelsIt)
{
    QuellonSim::DeviceConfig deaf;
    deaf.deafEraseMs = 8000;
    auto config = quickBootloader (deaf);
    // With late writes a timeout does not take the report back: it stays pending on its handle.
    // The order of two such reports is what matters here.
    config.lateWrites = true;
    SimUnits units (config, {});
    const QuellonSim::SimDeviceProbe device (units, 0);
    auto handle = *units.open ("quellon-sim:hidraw0", 0ms).handle;

    const auto erase = wholeReport ({ 0x02 });
    const auto check = wholeReport ({ 0x01 });
    ASSERT_EQ (units.write (handle, erase.data(), erase.size(), 0ms).result, WriteResult::taken);
    // Begun at 5s, this gives up after a second, while the unit stays deaf until 8s.
    ASSERT_EQ (units.write (handle, erase.data(), erase.size(), 5s).result, WriteResult::timedOut);

    // The unit takes the first before the second, which waits for it however free the unit is.
    ASSERT_EQ (units.write (handle, check.data(), check.size(), 6500ms).result, WriteResult::timedOut);
    EXPECT_EQ (units.nextReportDue (handle), SimUnits::Time (8s));
    units.advanceTo (8s);
    // Both erases and the check have arrived by 8s. Only the first erase makes the unit deaf, so
    // the second does not hold up the check behind it.
    EXPECT_EQ (device.commandsReceived (0x02), 2);
    EXPECT_EQ (device.commandsReceived (0x01), 1);

    // Closed, its handle's pending writes never reach the unit.
    units.close (handle);
    handle = *units.open ("quellon-sim:hidraw0", 8s).handle;
    EXPECT_EQ (units.write (handle, check.data(), check.size(), 8s).result, WriteResult::taken);
    // One check from the old handle and one from the new.
    EXPECT_EQ (device.commandsReceived (0x01), 2);
}
