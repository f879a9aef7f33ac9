/*
 * Checks the simulated unit itself at three levels: commands sent through a SimulatedLink, plain
 * hidapi calls on the process's simulated bus, and the SimUnits model driven by hand in virtual
 * time. Small builders put together binary hex records, program commands and whole reports; the
 * tests send these and compare the answers, the flash and the unit's counters with what they
 * expect. The bus is shared by the tests of the process, so a test that uses it calls
 * QuellonSim::reset before it opens a link.
 */
#include "SimulatedLink.h"
#include "device/FrameCodec.h"
#include "device/QuellonReports.h"
#include "sim/QuellonSim.h"
#include "sim/SimFlash.h"
#include "sim/SimFrameCodec.h"
#include "sim/SimUnits.h"
#include "support/Eventually.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;

/** What hid_write returns for a whole report taken. */
constexpr int reportTaken = (int) QuellonReports::outputReportLength;

// Forces bootloader mode on the unit passed in and keeps its other settings. Latency and erase
// time are zero, so answers are due at once; tests about timing set their own values on the result
// before they reset the simulator with it.
QuellonSim::Config quickBootloader (QuellonSim::DeviceConfig device = {})
{
    QuellonSim::Config config;
    device.startInBootloader = true;
    config.devices = { device };
    config.latencyMs = 0;
    config.eraseMs = 0;
    config.reappearMs = 20;
    return config;
}

// Appends the byte that brings the sum of the whole record to zero modulo 256. For 02 00 00 04 1D
// 01 the sum is 0x24, so 0x100 - 0x24 = 0xDC is added. A sum of zero gives 0x100, which the cast
// turns into zero.
Bytes withChecksum (Bytes record)
{
    uint8_t sum = 0;

    for (auto byte : record)
        sum = (uint8_t) (sum + byte);

    record.push_back ((uint8_t) (0x100 - sum));
    return record;
}

// Sets the upper 16 bits of the address for the data records that follow, high byte first: 0x1D01
// puts offset 0x000F at 0x1D01000F.
Bytes addressRecord (uint16_t upper) { return withChecksum ({ 0x02, 0x00, 0x00, 0x04, (uint8_t) (upper >> 8), (uint8_t) upper }); }

// The record holds the byte count, the offset with its high byte first, type 0, the data and the
// checksum. The count has one byte, so the data must not be longer than 255 bytes.
Bytes dataRecord (uint16_t offset, const Bytes& data)
{
    Bytes record { (uint8_t) data.size(), (uint8_t) (offset >> 8), (uint8_t) offset, 0x00 };
    record.insert (record.end(), data.begin(), data.end());
    return withChecksum (record);
}

// Command code 3 followed by one or two records back to back, with nothing between them. The
// second record is left out by leaving b empty.
Bytes programCommand (const Bytes& a, const Bytes& b = {})
{
    Bytes payload { 0x03 };
    payload.insert (payload.end(), a.begin(), a.end());
    payload.insert (payload.end(), b.begin(), b.end());
    return payload;
}

// The values 0xA0 to 0xAF, so each byte tells its own place: finding 0xAF at offset 15 shows that
// the record arrived to its end.
Bytes sixteenBytes()
{
    Bytes data;

    for (uint8_t i = 0; i < 16; ++i)
        data.push_back ((uint8_t) (0xA0 + i));

    return data;
}

/** What hid_write must be given: report number 0, then the command's frame, zero-filled to 64 bytes. */
Bytes wholeReport (const Bytes& payload)
{
    Bytes report { 0x00 };
    const auto frame = QuellonSim::SimFrameCodec::encode (payload);
    report.insert (report.end(), frame.begin(), frame.end());
    // This fills a short report with zeros, but it would also cut a longer one, so the frame must
    // fit into the 64 bytes after the report number.
    report.resize (QuellonReports::outputReportLength, 0x00);
    return report;
}

// The running application takes this request without a frame or CRC: the request byte follows the
// report number directly, and the rest of the report is zero.
Bytes enterBootloaderReport()
{
    Bytes report (QuellonReports::outputReportLength, 0x00);
    report[1] = QuellonReports::enterBootloaderRequest;
    return report;
}

/** Runs action on another thread after a short pause, while the test's thread makes its call. */
class Meanwhile
{
public:
    // The thread starts inside the constructor and keeps its own copies of the delay and the
    // action, as the constructor's parameters are gone by the time it wakes. An empty action is
    // allowed; the thread then just sleeps and ends.
    Meanwhile (int afterMs, std::function<void()> action)
        : thread ([=]
                  {
                      std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));

                      if (action)
                          action(); })
    {
    }

    // Waits for the action to finish, so leaving the scope is what makes its results ready to
    // read. Whatever the action refers to must be declared before this object, so that it is
    // destroyed after the thread has ended.
    ~Meanwhile() { thread.join(); }

private:
    std::thread thread;
};

} // namespace

TEST (SimulatedQuellon, AnswersCheckDeviceWithItsVersion)
{
    QuellonSim::reset (quickBootloader());
    SimulatedLink link;
    // The answer repeats the command's code and then gives the two version bytes.
    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
}

TEST (SimulatedQuellon, ProgrammingWithoutEraseIsANorFault)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;

    // The data is all 0xFF, which clears no bit in NOR flash, and the unit still answers as usual.
    // The fault count alone tells that the range had not been erased.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D01), dataRecord (0x0000, Bytes (16, 0xFF)))), Bytes { 0x03 });
    EXPECT_GT (device.norFaultCount(), 0u);

    link.sendCommand ({ 0x02 });
    // The first command has already left faults behind, so the programming after the erase is
    // judged by whether the count grows.
    const auto faultsBefore = device.norFaultCount();
    // No address record is sent this time: the upper address 0x1D01 from the first command still
    // holds after the erase, which is why the last byte is found at 0x1D01000F.
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, sixteenBytes()))), Bytes { 0x03 });
    EXPECT_EQ (device.norFaultCount(), faultsBefore);
    EXPECT_EQ (device.flashByte (0x1D01000F), 0xAF);
}

TEST (SimulatedQuellon, IgnoresWhatItCannotTrust)
{
    auto badChecksum = dataRecord (0x0000, sixteenBytes());
    // Flipping one bit of the checksum leaves length, type and data intact, so the sum is the one
    // thing wrong with the record.
    badChecksum.back() ^= 0x01;
    auto cutShort = dataRecord (0x0000, sixteenBytes());
    // The full record has 4 + 16 + 1 = 21 bytes. Cut to 10, it still announces 16 data bytes but
    // holds six.
    cutShort.resize (10);
    auto wrongCrc = QuellonSim::SimFrameCodec::encode ({ 0x01 }, 0x0001);
    wrongCrc.insert (wrongCrc.begin(), 0x00);

    const struct
    {
        const char* name;
        // The raw report to write. Left empty, the payload with the same index is framed properly
        // and sent instead.
        Bytes write;
        // A fault in the frame itself counts as malformed; a sound frame whose command makes no
        // sense counts as rejected. Each case must raise exactly one of the two counters.
        int malformedFrames, rejectedCommands;
    } cases[] = {
        { "bad record checksum", {}, 0, 1 },
        { "record cut short", {}, 0, 1 },
        { "frame with a wrong CRC", wrongCrc, 1, 0 },
        { "frame too short for a CRC", { 0x00, 0x01, 0x21, 0x04 }, 1, 0 },
        { "unknown command", {}, 0, 1 },
        { "readCrc of the wrong length", {}, 0, 1 },
    };

    // These go with the cases by index, so both lists must keep the same order and length; the
    // empty entries belong to the cases that write a raw report. In the first payload the address
    // record is good, yet the bad data record after it gets the whole command rejected.
    const Bytes payloads[] = { programCommand (addressRecord (0x1D01), badChecksum),
                               programCommand (cutShort),
                               {},
                               {},
                               { 0x07 },
                               { 0x04, 0x00, 0x00 } };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        QuellonSim::reset (quickBootloader());
        auto device = QuellonSim::device (0);
        SimulatedLink link;

        if (cases[i].write.empty())
            link.writeCommand (payloads[i]);
        else
            SimulatedLink::writeReport (link.getHandle(), cases[i].write.data(), cases[i].write.size());

        // The latency is zero, so an answer would be due at once and 20 ms of silence is enough to
        // show that none comes.
        EXPECT_FALSE (link.awaitReply (std::chrono::milliseconds (20)).has_value()) << cases[i].name;
        EXPECT_EQ (device.malformedFrames(), cases[i].malformedFrames) << cases[i].name;
        EXPECT_EQ (device.rejectedCommands(), cases[i].rejectedCommands) << cases[i].name;
        EXPECT_EQ (device.programmedByteCount(), 0u) << cases[i].name;
    }
}

TEST (SimulatedQuellon, AddressesLinearlyAcross64k)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;
    link.sendCommand ({ 0x02 });

    // Sixteen bytes from 0x1D06FFFC: A0 to A3 fill the segment up to 0x1D06FFFF, A4 goes to
    // 0x1D070000 and AF to 0x1D07000B. The address runs on across the 64k border and does not wrap
    // to the start of the segment.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D06), dataRecord (0xFFFC, sixteenBytes()))), Bytes { 0x03 });
    // The upper address stays set for the next command.
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, { 0x12, 0x34, 0x56, 0x78 }))), Bytes { 0x03 });

    EXPECT_EQ (device.flashByte (0x1D06FFFC), 0xA0);
    EXPECT_EQ (device.flashByte (0x1D070000), 0xA4);
    EXPECT_EQ (device.flashByte (0x1D07000B), 0xAF);
    // The second command carries an offset but no address record, and lands at 0x1D060000: running
    // over the border did not change the upper address that was set.
    EXPECT_EQ (device.flashByte (0x1D060000), 0x12);
    EXPECT_EQ (device.programmedByteCount(), 20u);
    // Had the first record wrapped round, its byte A4 would have been at 0x1D060000 already, and
    // the second command would have programmed that place twice.
    EXPECT_EQ (device.norFaultCount(), 0u);
}

TEST (SimulatedQuellon, CountsDataOutsideTheFlashWithoutFaulting)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;

    // Address 0x00002FF0 is not in the flash. The command is answered like any other, and its four
    // bytes show up in a counter of their own. No erase was sent, so data that reached the flash
    // would have raised the fault count.
    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x0000), dataRecord (0x2FF0, { 1, 2, 3, 4 }))), Bytes { 0x03 });
    EXPECT_EQ (device.outOfFlashBytes(), 4u);
    EXPECT_EQ (device.programmedByteCount(), 0u);
    EXPECT_EQ (device.norFaultCount(), 0u);
}

TEST (SimulatedQuellon, ReportsTheCrcOfAFlashRange)
{
    QuellonSim::reset (quickBootloader());
    SimulatedLink link;
    link.sendCommand ({ 0x02 });
    link.sendCommand (programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, sixteenBytes())));

    const auto data = sixteenBytes();
    // The expected value comes from the client's codec, so the test also shows that the unit and
    // the client compute the same CRC.
    const auto crc = FrameCodec::computeFrameCrc (data.data(), (uint32_t) data.size());
    // Code 4, then the address with its low byte first (F0 2F C0 1F is 0x1FC02FF0, where the data
    // was just programmed), then the count 16, also low byte first. The answer gives the CRC in
    // the same byte order.
    const Bytes readCrc { 0x04, 0xF0, 0x2F, 0xC0, 0x1F, 16, 0, 0, 0, 0, 0 };
    EXPECT_EQ (link.sendCommand (readCrc), (Bytes { 0x04, (uint8_t) (crc & 0xff), (uint8_t) (crc >> 8) }));
}

TEST (SimulatedQuellon, SpoilsTheAnswerToTheChosenCommand)
{
    using QuellonSim::FaultKind;
    using Rules = std::vector<QuellonSim::FaultRule>;

    const struct
    {
        const char* name;
        // A rule holds the kind of fault, which command it strikes counted from one, the command
        // code to count (zero counts all codes), a delay in milliseconds and a reply code. The
        // case counted per code waits for a second command 0x02; two commands 0x01 are sent, so
        // its rule does not fire.
        Rules rules;
        // The replies in the order they arrive. A corrupted answer gives none, just as a dropped
        // one, because the link hands over no reply for it.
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
        QuellonSim::reset (quickBootloader (config));
        SimulatedLink link;

        // The first command is answered as usual, which shows that the rule leaves it alone.
        ASSERT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 })) << c.name;
        link.writeCommand ({ 0x01 });

        std::vector<Bytes> replies;

        // Collects replies until 200 ms pass without one. That wait must stay well above the 30 ms
        // of the delay case, or the late answer would be missed.
        while (auto reply = link.awaitReply (std::chrono::milliseconds (200)))
            replies.push_back (*reply);

        EXPECT_EQ (replies, c.repliesToSecondCommand) << c.name;
    }
}

TEST (SimulatedQuellon, StrayReportsDoNotHideTheAnswer)
{
    QuellonSim::DeviceConfig config;
    config.strayReportsBeforeEachAnswer = 2;
    QuellonSim::reset (quickBootloader (config));
    SimulatedLink link;

    // The two stray reports arrive ahead of the answer, so the link has to read past them to
    // return it. The second command shows that this holds for more than the first answer.
    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
    EXPECT_EQ (link.sendCommand ({ 0x02 }), Bytes { 0x02 });
}

TEST (SimulatedQuellon, UnplugsAfterTheChosenNumberOfProgramCommands)
{
    QuellonSim::DeviceConfig config;
    // The unit carries out two program commands and leaves the bus when the third arrives. That
    // third one is neither programmed nor answered nor counted as handled, so it is written
    // without waiting for a reply.
    config.unplugAfterProgramCommands = 2;
    QuellonSim::reset (quickBootloader (config));
    auto device = QuellonSim::device (0);
    SimulatedLink link;
    link.sendCommand ({ 0x02 });

    const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    link.writeCommand (command);

    uint8_t buffer[HidDevice::readBufferSize];
    EXPECT_FALSE (device.isPresent());
    EXPECT_EQ (SimulatedLink::readReport (link.getHandle(), buffer), -1);
    // The handle is still held by the link but its unit is gone, so writes fail with -1 just as
    // reads do.
    EXPECT_EQ (link.writeCommand (command), -1);
    EXPECT_EQ (device.programCommandsHandled(), 2);
}

TEST (SimulatedQuellon, EntersItsBootloaderOnRequestAndRunsTheApplicationAgain)
{
    QuellonSim::Config config;
    config.reappearMs = 20;
    config.latencyMs = 0;
    QuellonSim::reset (config);
    auto device = QuellonSim::device (0);

    {
        // The link looks for the bootloader's product id unless told otherwise, so the
        // application's id is given here. The scope closes this handle before the bootloader is
        // opened.
        SimulatedLink application (0xF0A0);
        ASSERT_TRUE (application.isOpen());

        Bytes report (QuellonReports::outputReportLength, 0x00);
        report[1] = QuellonReports::enterBootloaderRequest;
        EXPECT_EQ (SimulatedLink::writeReport (application.getHandle(), report.data(), report.size()), reportTaken);
        EXPECT_EQ (device.lastApplicationWrite(), report);

        uint8_t buffer[HidDevice::readBufferSize];
        // The unit drops off the bus as soon as it has taken the request, so the handle that sent
        // it fails from then on.
        EXPECT_EQ (SimulatedLink::readReport (application.getHandle(), buffer), -1);
    }

    ASSERT_TRUE (eventually ([&]
                             { return device.isInBootloader(); }));

    SimulatedLink bootloader;
    ASSERT_TRUE (bootloader.isOpen());
    // The run command restarts the unit without an answer, so an empty result is the right outcome
    // here and the unit's own counter shows that the command arrived.
    EXPECT_EQ (bootloader.sendCommand ({ 0x05 }), std::nullopt);
    EXPECT_EQ (device.runCommands(), 1);

    ASSERT_TRUE (eventually ([&]
                             { return device.productId() == 0xF0A0; }));
    EXPECT_EQ (device.enterBootloaderRequests(), 1);
}

TEST (SimulatedQuellon, CanStayAwayAfterTheBootloaderRequest)
{
    QuellonSim::Config config;
    config.devices.front().reappearInBootloader = false;
    config.reappearMs = 0;
    QuellonSim::reset (config);

    SimulatedLink application (0xF0A0);
    Bytes report (QuellonReports::outputReportLength, 0x00);
    report[1] = QuellonReports::enterBootloaderRequest;
    SimulatedLink::writeReport (application.getHandle(), report.data(), report.size());

    // The time to reappear is zero, so a unit that meant to come back would be there after this
    // pause.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_FALSE (QuellonSim::device (0).isPresent());
    EXPECT_FALSE (SimulatedLink().isOpen());
}

TEST (SimulatedQuellon, DumpsOneLinePerRunOfSixteenBytes)
{
    std::map<uint32_t, uint8_t> bytes;

    // Eighteen bytes make one full line of sixteen and a second with the last two. The byte at
    // 0x1FC02FF0 does not follow on from them, so it starts a line under its own address.
    for (uint32_t i = 0; i < 18; ++i)
        bytes[0x1D010000 + i] = (uint8_t) i;

    bytes[0x1FC02FF0] = 0xAB;

    EXPECT_EQ (QuellonSim::formatDump (bytes),
               "1d010000 000102030405060708090a0b0c0d0e0f\n"
               "1d010010 1011\n"
               "1fc02ff0 ab\n");
}

TEST (SimulatedQuellon, ReadsItsSettingsFromTheEnvironment)
{
    const std::pair<const char*, const char*> settings[] = {
        { "QUELLON_SIM_DEVICES", "2" },
        { "QUELLON_SIM_START_IN_BOOTLOADER", "1" },
        { "QUELLON_SIM_ERASE_MS", "250" },
        { "QUELLON_SIM_FAULTS", "drop:3:3,unknown:1:0:9,delay:2:1:700,extra:5:3:1" },
        { "QUELLON_SIM_APPEAR_AFTER_MS", "1500" },
        { "QUELLON_SIM_OPEN_DELAY_MS", "300" },
        { "QUELLON_SIM_WRITE_BLOCK_MS", "4" },
        { "QUELLON_SIM_REFUSE_WRITES_WHILE_BUSY", "1" },
        { "QUELLON_SIM_DROP_COMMANDS_WHILE_BUSY", "1" },
        { "QUELLON_SIM_ACCESS_DENIED", "1" },
        { "QUELLON_SIM_REPLUG_AFTER_MS", "2500" },
        { "QUELLON_SIM_STATE", "/tmp/quellon.state" },
        { "QUELLON_SIM_BUS", "bench" },
        { "QUELLON_SIM_BOOTLOADER_SERIAL", "other" },
        // one unit's own settings win over those of every unit
        { "QUELLON_SIM_UNIT0_START_IN_BOOTLOADER", "0" },
        { "QUELLON_SIM_UNIT0_BOOTLOADER_SERIAL", "none" },
        { "QUELLON_SIM_UNIT1_USB_PORT", "3-2.1" },
    };

    // The variables belong to the whole process, so they are set just for the one call that reads
    // them.
    for (const auto& [name, value] : settings)
#ifdef _WIN32
        _putenv_s (name, value);
#else
        setenv (name, value, 1);
#endif

    const auto config = QuellonSim::configFromEnvironment();

    // Takes the variables away before the first check: an ASSERT that fails leaves the test at
    // once, and later tests would otherwise find these settings. On Windows, setting an empty
    // value removes the variable.
    for (const auto& setting : settings)
#ifdef _WIN32
        _putenv_s (setting.first, "");
#else
        unsetenv (setting.first);
#endif

    ASSERT_EQ (config.devices.size(), 2u);
    // The general setting starts both units in the bootloader; unit 0 has a setting of its own
    // that says otherwise, while unit 1 follows the general one.
    EXPECT_FALSE (config.devices[0].startInBootloader);
    EXPECT_TRUE (config.devices[1].startInBootloader);
    EXPECT_EQ (config.devices[0].bootloaderSerial, QuellonSim::BootloaderSerial::none);
    EXPECT_EQ (config.devices[1].bootloaderSerial, QuellonSim::BootloaderSerial::other);
    EXPECT_EQ (config.devices[0].usbPort, "");
    EXPECT_EQ (config.devices[1].usbPort, "3-2.1");
    EXPECT_EQ (config.busName, "bench");
    EXPECT_EQ (config.eraseMs, 250);
    // Latency and time to reappear are not among the settings above, so these two are the
    // defaults.
    EXPECT_EQ (config.latencyMs, 1);
    EXPECT_EQ (config.reappearMs, 1000);

    EXPECT_EQ (config.statePath, "/tmp/quellon.state");

    const auto& device = config.devices[1];
    EXPECT_EQ (config.devices[0].appearAfterMs, 1500);
    EXPECT_EQ (device.appearAfterMs, 1500);
    EXPECT_EQ (device.openDelayMs, 300);
    EXPECT_EQ (device.writeBlockMs, 4);
    EXPECT_TRUE (device.refuseWritesWhileBusy);
    EXPECT_TRUE (device.dropCommandsWhileBusy);
    // Denied access is stored the other way round, as a unit that does not open.
    EXPECT_FALSE (device.opens);
    EXPECT_EQ (device.replugAfterMs, 2500);

    const auto& faults = device.faults;
    // The parts of a rule are kind, number and command code, and the meaning of a fourth depends
    // on the kind: "delay:2:1:700" gives a delay of 700 ms, while "unknown:1:0:9" and
    // "extra:5:3:1" give the reply codes 9 and 1.
    ASSERT_EQ (faults.size(), 4u);
    EXPECT_EQ (faults[0].kind, QuellonSim::FaultKind::dropAnswer);
    EXPECT_EQ (faults[0].nth, 3);
    EXPECT_EQ (faults[0].commandCode, 3);
    EXPECT_EQ (faults[1].replyCode, 9);
    EXPECT_EQ (faults[2].delayMs, 700);
    EXPECT_EQ (faults[3].kind, QuellonSim::FaultKind::extraReply);
    EXPECT_EQ (faults[3].replyCode, 1);
}

TEST (SimulatedQuellon, DumpsWhatWasProgrammed)
{
    // The dump a separate process leaves at exit has this form; the demo's test compares one with the image.
    const auto dumpPath = testing::TempDir() + "quellon-sim-dump.txt";
    // Removes what an earlier run may have left, so the text read below can only come from this
    // dump.
    std::remove (dumpPath.c_str());
    QuellonSim::reset (quickBootloader());

    {
        SimulatedLink link;
        link.sendCommand ({ 0x02 });
        link.sendCommand (programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, { 0x12, 0x34 })));
    }

    ASSERT_TRUE (QuellonSim::device (0).writeDump (dumpPath));
    std::ifstream dump (dumpPath);
    const std::string text ((std::istreambuf_iterator<char> (dump)), std::istreambuf_iterator<char>());
    EXPECT_EQ (text, "1fc02ff0 1234\n");

    std::remove (dumpPath.c_str());
}

TEST (SimulatedQuellon, TakesWholeOutputReportsOnly)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;

    // The whole frame lies in the first eight bytes, so only the length can make it fail.
    auto check = wholeReport ({ 0x01 });
    // One byte more than a whole report, so that the longest wrong length below still reads inside
    // the buffer.
    check.resize (66);
    // Nothing at all, too little, the bare command, one byte short because the report number was
    // forgotten, and one byte too many.
    const size_t wrongLengths[] = { 0, 1, 8, 64, 66 };

    for (const auto length : wrongLengths)
    {
        EXPECT_EQ (hid_write (link.getHandle(), check.data(), length), -1) << length;
        EXPECT_NE (std::wstring (hid_error (link.getHandle())), L"Success") << length;
    }

    EXPECT_EQ (device.writesRejected(), (int) std::size (wrongLengths));
    // A write of the wrong length is turned down before its bytes are looked at, so it counts
    // neither as a command nor as a malformed frame.
    EXPECT_EQ (device.commandsReceived(), 0);
    EXPECT_EQ (device.malformedFrames(), 0);

    // The same bytes go through at the right length, which shows that the length alone was
    // refused.
    EXPECT_EQ (hid_write (link.getHandle(), check.data(), QuellonReports::outputReportLength), reportTaken);
    EXPECT_EQ (device.commandsReceived (0x01), 1);
}

TEST (SimulatedQuellon, AnswersFallDueAfterTheLatencyNotBefore)
{
    // The model in virtual time; a read through hidapi hands out only what it holds due.
    using namespace std::chrono_literals;
    auto config = quickBootloader();
    config.latencyMs = 40;
    QuellonSim::SimUnits units (config, {});
    const auto opened = units.open ("quellon-sim:hidraw0", 0ms);
    ASSERT_TRUE (opened.handle.has_value());
    const auto handle = *opened.handle;

    const auto check = wholeReport ({ 0x01 });
    ASSERT_EQ (units.write (handle, check.data(), check.size(), 5ms).result, QuellonSim::SimUnits::WriteResult::taken);
    // Written at 5 ms with a latency of 40 ms, the answer falls due at 45 ms. It is the one thing
    // left to happen, so the next event has the same time.
    EXPECT_EQ (units.nextReportDue (handle), QuellonSim::SimUnits::Time (45ms));
    EXPECT_EQ (units.nextEventTime(), QuellonSim::SimUnits::Time (45ms));

    std::vector<uint8_t> report;
    // One millisecond early there is nothing to read, and at 45 ms exactly the report is handed
    // out: the due time itself counts as due.
    EXPECT_EQ (units.read (handle, 44ms, report), QuellonSim::SimUnits::ReadResult::nothingDue);
    ASSERT_EQ (units.read (handle, 45ms, report), QuellonSim::SimUnits::ReadResult::report);
    EXPECT_EQ (report.size(), 64u);
    EXPECT_EQ (units.read (handle, 45ms, report), QuellonSim::SimUnits::ReadResult::nothingDue);
    // The report has been read and nothing else is pending, so there is no next event for a caller
    // to move its clock to.
    EXPECT_FALSE (units.nextEventTime().has_value());
}

TEST (SimulatedQuellon, TimedReadsReturnWhenAReportIsDueOrAtTheTimeOut)
{
    // In real time, through hidapi: what each read returns, and what ended its wait. When it
    // ends is the model's business (AnswersFallDueAfterTheLatencyNotBefore).
    constexpr int latencyMs = 40, meanwhileAfterMs = 20;
    using Action = std::function<void (hid_device*)>;
    const Action sendCheck = [] (hid_device* handle)
    {
        const auto check = wholeReport ({ 0x01 });
        hid_write (handle, check.data(), check.size());
    };
    const Action unplug = [] (hid_device*)
    { QuellonSim::device (0).unplug(); };

    const struct
    {
        const char* name;
        bool checkFirst;
        // As in hidapi, -1 waits without limit and 0 does not wait at all.
        int timeoutMs;
        Action meanwhile; // from another thread, meanwhileAfterMs into the read
        // The length of the report read, 0 when the time ran out, or -1 when the unit has gone.
        int result;
    } cases[] = {
        { "a read with a time-out waits for the report due", true, 1000, {}, 64 },
        { "a blocking read waits for the report", true, -1, {}, 64 },
        { "a write from another thread wakes a blocking read", false, -1, sendCheck, 64 },
        { "nothing due: zero at the time-out", false, 50, {}, 0 },
        { "a zero time-out never waits", true, 0, {}, 0 },
        { "unplugged while waiting", false, -1, unplug, -1 },
    };

    for (const auto& c : cases)
    {
        auto config = quickBootloader();
        config.latencyMs = latencyMs;
        QuellonSim::reset (config);
        SimulatedLink link;
        auto* handle = link.getHandle();
        uint8_t buffer[HidDevice::readBufferSize];

        // The answer falls due 40 ms after this, so a read with a zero time-out comes back empty
        // although an answer is on its way.
        if (c.checkFirst)
            sendCheck (handle);

        // Started before the read, since the read blocks this thread. It is declared after the
        // link and so joined before the link closes, which keeps the handle open while the other
        // thread uses it.
        Meanwhile meanwhile (meanwhileAfterMs, [&]
                             {
                                 // Meanwhile itself checks for an empty action, but what it gets
                                 // here is this lambda, so a case without an action has to be
                                 // caught again.
                                 if (c.meanwhile)
                                     c.meanwhile (handle); });
        EXPECT_EQ (hid_read_timeout (handle, buffer, sizeof (buffer), c.timeoutMs), c.result) << c.name;
    }
}

// Path numbers go up with each arrival and are not used again: two units take 0 and 1, the first
// comes back in its bootloader as 2 and in its application as 3. The unit that stays plugged in
// keeps its path.
TEST (SimulatedQuellon, TakesANewPathEachTimeItArrives)
{
    QuellonSim::Config config;
    config.devices.push_back ({});
    config.latencyMs = 0;
    config.reappearMs = 10;
    QuellonSim::reset (config);
    auto first = QuellonSim::device (0);

    EXPECT_EQ (first.path(), "quellon-sim:hidraw0");
    EXPECT_EQ (QuellonSim::device (1).path(), "quellon-sim:hidraw1");

    auto* application = hid_open_path ("quellon-sim:hidraw0");
    ASSERT_NE (application, nullptr);
    const auto request = enterBootloaderReport();
    ASSERT_EQ (hid_write (application, request.data(), request.size()), reportTaken);
    // Off the bus the unit has no path, from the moment it takes the request until it arrives
    // again.
    EXPECT_EQ (first.path(), "");

    ASSERT_TRUE (eventually ([&]
                             { return first.isInBootloader(); }));
    EXPECT_EQ (first.path(), "quellon-sim:hidraw2");
    EXPECT_EQ (first.serialNumber(), L"QSIM1000");
    // The old path is not handed on to the new arrival, so whoever kept it must enumerate again.
    EXPECT_EQ (hid_open_path ("quellon-sim:hidraw0"), nullptr);

    auto* list = hid_enumerate (0x04D8, 0xF0A1);
    ASSERT_NE (list, nullptr);
    EXPECT_STREQ (list->path, "quellon-sim:hidraw2");
    EXPECT_EQ (std::wstring (list->serial_number), L"QSIM1000");
    hid_free_enumeration (list);

    auto* bootloader = hid_open_path ("quellon-sim:hidraw2");
    ASSERT_NE (bootloader, nullptr);
    EXPECT_STREQ (hid_get_device_info (bootloader)->path, "quellon-sim:hidraw2");
    // The application's handle has been dead since the restart but is not closed yet, so it still
    // counts and makes two with the bootloader's.
    EXPECT_EQ (QuellonSim::peakOpenHandleCount(), 2);

    const auto run = wholeReport ({ 0x05 });
    ASSERT_EQ (hid_write (bootloader, run.data(), run.size()), reportTaken);
    ASSERT_TRUE (eventually ([&]
                             { return first.mode() == QuellonSim::DeviceMode::application; }));
    EXPECT_EQ (first.path(), "quellon-sim:hidraw3");
    EXPECT_EQ (QuellonSim::device (1).path(), "quellon-sim:hidraw1");

    hid_close (application);
    hid_close (bootloader);

    QuellonSim::reset (config);
    // A reset starts the numbering over. The probe stands for a unit by its index and not for one
    // arrival, so it can still be used afterwards.
    EXPECT_EQ (first.path(), "quellon-sim:hidraw0");
}

TEST (SimulatedQuellon, ArrivesLateInItsConfiguredMode)
{
    // In virtual time: on a loaded machine, real time may pass the arrival before the first look.
    using namespace std::chrono_literals;

    for (const bool inBootloader : { false, true })
    {
        QuellonSim::Config config;
        config.devices.front().appearAfterMs = 40;
        config.devices.front().startInBootloader = inBootloader;
        QuellonSim::SimUnits units (config, {});
        const QuellonSim::SimDeviceProbe device (units, 0);

        // Enumerating at a given time also moves the model there, so the probe below sees the unit
        // as it is at 39 ms, one millisecond before it arrives.
        EXPECT_TRUE (units.enumerate (39ms).empty()) << inBootloader;
        EXPECT_FALSE (device.isPresent()) << inBootloader;
        EXPECT_EQ (units.nextEventTime(), QuellonSim::SimUnits::Time (40ms)) << inBootloader;

        const auto appearances = units.enumerate (40ms);
        ASSERT_EQ (appearances.size(), 1u) << inBootloader;
        // The late unit arrives straight in the mode it was configured for, which its product id
        // shows.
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
    using namespace std::chrono_literals;
    using QuellonSim::SimUnits;
    QuellonSim::DeviceConfig slow;
    slow.openDelayMs = 60;
    slow.writeBlockMs = 30;
    SimUnits units (quickBootloader (slow), {});
    const QuellonSim::SimDeviceProbe device (units, 0);

    // Opened at 10 ms and taking 60 ms, the handle is ready at 70 ms, which is when the write
    // below begins; with 30 ms of blocking that ends at 100 ms.
    const auto opened = units.open ("quellon-sim:hidraw0", 10ms);
    ASSERT_TRUE (opened.handle.has_value());
    EXPECT_EQ (opened.took, SimUnits::Time (60ms));

    const auto check = wholeReport ({ 0x01 });
    const auto writing = units.beginWrite (*opened.handle, check.data(), check.size(), 70ms);
    ASSERT_EQ (writing.result, SimUnits::WriteResult::taken);
    EXPECT_EQ (writing.doneAt, SimUnits::Time (100ms));
    // One millisecond before the write is done the unit has not seen the command. It is
    // finishWrite that delivers the report, so beginning a write is not enough.
    units.advanceTo (99ms);
    EXPECT_EQ (device.commandsReceived(), 0);
    EXPECT_EQ (units.finishWrite (*opened.handle, check.data(), 100ms).result, SimUnits::WriteResult::taken);
    EXPECT_EQ (device.commandsReceived(), 1);

    // The same write in one call reports how long it took, and the unit has the command when the
    // call is back.
    const auto again = units.write (*opened.handle, check.data(), check.size(), 200ms);
    EXPECT_EQ (again.result, SimUnits::WriteResult::taken);
    EXPECT_EQ (again.took, SimUnits::Time (30ms));
    EXPECT_EQ (device.commandsReceived(), 2);

    // A unit that leaves while it is being opened is not opened.
    const auto opening = units.beginOpen ("quellon-sim:hidraw0", 300ms);
    // The open would be done at 300 + 60 = 360 ms, so the cable is pulled halfway through.
    units.unplug (0, 330ms);
    EXPECT_FALSE (units.isStillThere (opening));
    // Finishing an open checks once more that the unit is there. The caller gets a refusal and no
    // handle, as if the unit had not been found.
    const auto late = units.finishOpen (opening, opening.doneAt);
    EXPECT_FALSE (late.handle.has_value());
    EXPECT_EQ (late.refusal, SimUnits::OpenRefusal::noSuchDevice);
}

TEST (SimulatedQuellon, SlowCallsLeaveTheBusFreeMeanwhile)
{
    // So slow that only a bus left free meanwhile lets the other thread cut them short, by
    // pulling the cable: neither then succeeds, and the report was never taken.
    constexpr int slowMs = 60000;
    const auto check = wholeReport ({ 0x01 });

    const struct
    {
        const char* name;
        // Points at the setting to slow down, so one loop can make either the open or the write
        // slow while the other keeps its default.
        int QuellonSim::DeviceConfig::*delay;
        std::function<bool()> slowCall;
    } cases[] = {
        { "slow open", &QuellonSim::DeviceConfig::openDelayMs, []
          {
              auto* handle = hid_open_path ("quellon-sim:hidraw0");
              hid_close (handle);
              return handle != nullptr;
          } },
        { "blocking write", &QuellonSim::DeviceConfig::writeBlockMs, [&]
          {
              auto* handle = hid_open_path ("quellon-sim:hidraw0");
              // A blocking write that is cut short does not return the length of a whole report,
              // so the comparison turns false.
              const bool written = hid_write (handle, check.data(), check.size()) == reportTaken;
              hid_close (handle);
              return written;
          } },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig slow;
        slow.*c.delay = slowMs;
        QuellonSim::reset (quickBootloader (slow));
        auto device = QuellonSim::device (0);
        // Starts at -1, a count the unit cannot report, so the zero expected below also proves
        // that the other thread got to ask while the slow call was running.
        int commandsMeanwhile = -1;
        bool succeeded = true;

        {
            // The other thread sets commandsMeanwhile, and this block ends by joining it, so the
            // value is complete when the checks read it. If the slow call held the bus, the probe
            // would have to wait out the full minute.
            Meanwhile probe (20, [&]
                             {
                                 commandsMeanwhile = device.commandsReceived();
                                 device.unplug(); });
            succeeded = c.slowCall();
        }

        EXPECT_FALSE (succeeded) << c.name;
        EXPECT_EQ (commandsMeanwhile, 0) << c.name;
        // The report was on its way when the cable was pulled, and even afterwards it does not
        // count as received.
        EXPECT_EQ (device.commandsReceived(), 0) << c.name;
        EXPECT_EQ (QuellonSim::openHandleCount(), 0) << c.name;
    }

    // A blocking write that is let finish: the unit has the report once it returns.
    QuellonSim::DeviceConfig blocking;
    // Short enough to wait for in real time, as nothing interrupts this write.
    blocking.writeBlockMs = 20;
    QuellonSim::reset (quickBootloader (blocking));
    SimulatedLink link;
    EXPECT_EQ (hid_write (link.getHandle(), check.data(), check.size()), reportTaken);
    EXPECT_EQ (QuellonSim::device (0).commandsReceived(), 1);
}

TEST (SimulatedQuellon, ASlowOpenFailsWhenTheDeviceLeavesMeanwhile)
{
    QuellonSim::DeviceConfig slow;
    slow.openDelayMs = 60;
    QuellonSim::reset (quickBootloader (slow));
    hid_device* handle = nullptr;

    {
        // The cable is pulled about 20 ms into an open that takes 60 ms. The unit was there when
        // the open began, so it is the second look at the end that makes it fail.
        Meanwhile unplug (20, []
                          { QuellonSim::device (0).unplug(); });
        handle = hid_open_path ("quellon-sim:hidraw0");
    }

    EXPECT_EQ (handle, nullptr);
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}

// A unit is busy while it erases or while a fault holds back its answer, here for 60 ms either
// way. A command written in that time is refused, lost, or carried out after the first, depending
// on two settings.
TEST (SimulatedQuellon, CanRefuseOrDropCommandsWhileBusy)
{
    using QuellonSim::FaultKind;

    const struct
    {
        const char* name;
        bool refuse, drop;
        Bytes firstCommand;
        std::vector<QuellonSim::FaultRule> faults;
        // What the write during the busy time returns. A command that is lost returns the same as
        // one that is carried out, so the writer cannot tell them apart from this value.
        int secondWrite;
    } cases[] = {
        { "erasing: refused", true, false, { 0x02 }, {}, -1 },
        { "answer delayed by a fault: refused", true, false, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, -1 },
        { "erasing: taken, answered in its turn", false, false, { 0x02 }, {}, reportTaken },
        { "answer delayed by a fault: taken, answered in its turn", false, false, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, reportTaken },
        { "erasing: taken and lost", false, true, { 0x02 }, {}, reportTaken },
        { "answer delayed by a fault: taken and lost", false, true, { 0x01 }, { { FaultKind::delayAnswer, 1, 0, 60 } }, reportTaken },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig busy;
        busy.refuseWritesWhileBusy = c.refuse;
        busy.dropCommandsWhileBusy = c.drop;
        busy.faults = c.faults;
        auto config = quickBootloader (busy);
        config.eraseMs = 60;
        QuellonSim::reset (config);
        auto device = QuellonSim::device (0);
        SimulatedLink link;

        const auto first = wholeReport (c.firstCommand), check = wholeReport ({ 0x01 });
        ASSERT_EQ (hid_write (link.getHandle(), first.data(), first.size()), reportTaken) << c.name;
        EXPECT_EQ (hid_write (link.getHandle(), check.data(), check.size()), c.secondWrite) << c.name;
        // Taken by the write and not dropped afterwards. The counts below follow from this: a
        // refused or lost command is not counted as received, so the unit has seen one command,
        // and otherwise two.
        const bool secondCarriedOut = c.secondWrite > 0 && ! c.drop;
        EXPECT_EQ (device.writesRejected(), c.secondWrite < 0 ? 1 : 0) << c.name;
        EXPECT_EQ (device.commandsReceived(), secondCarriedOut ? 2 : 1) << c.name;

        // The answer to the first command marks the end of the busy time, so the next write is
        // accepted in all cases.
        ASSERT_TRUE (link.awaitReply().has_value()) << c.name; // done with the first command
        EXPECT_EQ (hid_write (link.getHandle(), check.data(), check.size()), reportTaken) << c.name;

        int laterAnswers = 0;

        // Gathers what is still to come until 100 ms pass in silence: the answer to the last
        // command, and before it that of the second one if it was carried out.
        while (link.awaitReply (std::chrono::milliseconds (100)))
            ++laterAnswers;

        EXPECT_EQ (laterAnswers, secondCarriedOut ? 2 : 1) << c.name; // a command taken while busy is answered in its turn, or never
    }
}

TEST (SimulatedQuellon, AccessCanBeGrantedLater)
{
    QuellonSim::DeviceConfig denied;
    denied.opens = false;
    QuellonSim::reset (quickBootloader (denied));
    auto device = QuellonSim::device (0);

    EXPECT_EQ (hid_open_path ("quellon-sim:hidraw0"), nullptr);
    // A failed open gives no handle to ask, so hidapi keeps its error under the null handle.
    EXPECT_NE (std::wstring (hid_error (nullptr)).find (L"Permission denied"), std::wstring::npos);

    device.setOpens (true);
    auto* handle = hid_open_path ("quellon-sim:hidraw0");
    EXPECT_NE (handle, nullptr);
    hid_close (handle);

    // Access can be taken away again as well, and the next open is refused as at the start.
    device.setOpens (false);
    EXPECT_EQ (hid_open_path ("quellon-sim:hidraw0"), nullptr);
}

TEST (SimulatedQuellon, ComesBackWithItsFlashAfterAPulledCable)
{
    using QuellonSim::DeviceMode;

    const struct
    {
        const char* name;
        // With -1 the unit stays away until the test plugs it in; otherwise it is the time after
        // which it comes back on its own.
        int replugAfterMs;
        std::function<void (QuellonSim::SimDeviceProbe&)> plugBackIn;
        DeviceMode mode;
    } cases[] = {
        { "plugged in by hand, in its bootloader", -1, [] (auto& device)
          { device.plugIn (true); },
          DeviceMode::bootloader },
        { "plugged in by hand, running the application", -1, [] (auto& device)
          { device.plugIn (false); },
          DeviceMode::application },
        { "back by itself in its bootloader", 20, [] (auto& device)
          { EXPECT_TRUE (eventually ([&]
                                     { return device.isPresent(); })); },
          DeviceMode::bootloader },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig pulled;
        // The first program command is carried out and the second pulls the cable, so there is
        // something in the flash to find again later.
        pulled.unplugAfterProgramCommands = 1;
        pulled.replugAfterMs = c.replugAfterMs;
        QuellonSim::reset (quickBootloader (pulled));
        auto device = QuellonSim::device (0);
        SimulatedLink link;
        link.sendCommand ({ 0x02 });

        const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
        ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 }) << c.name;
        link.writeCommand (command);
        ASSERT_FALSE (device.isPresent()) << c.name;

        c.plugBackIn (device);
        EXPECT_EQ (device.mode(), c.mode) << c.name;
        // Coming back counts as a new arrival, so the unit gets the next path.
        EXPECT_EQ (device.path(), "quellon-sim:hidraw1") << c.name;
        // Written by the one command that was answered before the cable was pulled, so the flash
        // outlives the loss of power.
        EXPECT_EQ (device.flashByte (0x1D01000F), 0xAF) << c.name;

        uint8_t buffer[HidDevice::readBufferSize];
        EXPECT_EQ (SimulatedLink::readReport (link.getHandle(), buffer), -1) << c.name; // the old handle stays dead

        // Just the bootloader takes program commands, so the case that comes back in its
        // application ends here.
        if (c.mode == DeviceMode::bootloader)
        {
            // The cable is pulled once: the update can go on.
            SimulatedLink again;
            EXPECT_EQ (again.sendCommand (command), Bytes { 0x03 }) << c.name;
            // One command before the cable was pulled and one after it; the command that met the
            // pulled cable is not counted.
            EXPECT_EQ (device.programCommandsHandled(), 2) << c.name;
        }
    }
}

// Each case plays two processes in turn: the first resets with a state file, changes the unit and
// saves, and the second resets from that file with otherwise default settings. The file's text is
// checked in between.
TEST (SimulatedQuellon, CarriesModeAndFlashToTheNextProcessInAStateFile)
{
    const auto statePath = testing::TempDir() + "quellon-sim-state.txt";
    const auto program = programCommand (addressRecord (0x1FC0), dataRecord (0x2FF0, { 0x12, 0x34 }));
    const std::map<uint32_t, uint8_t> programmed { { 0x1FC02FF0, 0x12 }, { 0x1FC02FF1, 0x34 } };

    QuellonSim::reset (QuellonSim::Config());
    // Taken from a unit nobody has erased, to tell shipped flash from erased flash, which reads
    // 0xFF.
    const auto shippedFirmwareByte = QuellonSim::device (0).flashByte (QuellonSim::SimFlash::programStart);

    auto interrupted = quickBootloader();
    auto reEnumerating = QuellonSim::Config();
    // A full minute, so the unit is still between its two modes when the state is saved. The file
    // then names the mode it is on its way to, and the next process finds it there.
    reEnumerating.reappearMs = 60000;
    QuellonSim::DeviceConfig pulled;
    // With zero, the first program command already pulls the cable, so the unit leaves with its
    // flash erased and nothing programmed.
    pulled.unplugAfterProgramCommands = 0;
    auto goneForGood = quickBootloader (pulled);

    const struct
    {
        const char* name;
        // A reference that is not const, because the loop sets the state path on it.
        QuellonSim::Config& firstProcess;
        std::function<void()> beforeExit;
        // A heading, then a line per unit with its mode and whether its flash is shipped or
        // erased, then the programmed bytes in the form of a dump.
        std::string stateFile;
        QuellonSim::DeviceMode mode;
        std::map<uint32_t, uint8_t> programmedBytes;
        uint8_t firstProgramFlashByte;
    } cases[] = {
        { "in its bootloader, part programmed", interrupted, [&]
          {
              SimulatedLink link;
              link.sendCommand ({ 0x02 });
              link.sendCommand (program);
          },
          "quellon-sim-state 1\ndevice 0 bootloader erased\n1fc02ff0 1234\n",
          QuellonSim::DeviceMode::bootloader,
          programmed,
          0xFF },
        { "re-enumerating into its bootloader", reEnumerating, []
          {
              SimulatedLink application (0xF0A0);
              const auto request = enterBootloaderReport();
              SimulatedLink::writeReport (application.getHandle(), request.data(), request.size());
          },
          "quellon-sim-state 1\ndevice 0 bootloader shipped\n",
          QuellonSim::DeviceMode::bootloader,
          {},
          shippedFirmwareByte },
        { "gone for good", goneForGood, [&]
          {
              SimulatedLink link;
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
        // The file of the case before would otherwise be read at the reset, and this unit would
        // start from that state.
        std::remove (statePath.c_str());
        c.firstProcess.statePath = statePath;
        QuellonSim::reset (c.firstProcess);
        c.beforeExit();
        ASSERT_TRUE (QuellonSim::saveState()) << c.name;

        std::ifstream file (statePath);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ (text.str(), c.stateFile) << c.name;

        QuellonSim::Config nextProcess;
        nextProcess.statePath = statePath;
        // The default configuration starts a unit in its application, so a mode of bootloader or
        // absent can only have come from the file.
        QuellonSim::reset (nextProcess);
        auto device = QuellonSim::device (0);

        EXPECT_EQ (device.mode(), c.mode) << c.name;
        EXPECT_EQ (device.programmedBytes(), c.programmedBytes) << c.name;
        EXPECT_EQ (device.flashByte (QuellonSim::SimFlash::programStart), c.firstProgramFlashByte) << c.name;
        // Counters belong to one process and start at zero, though the flash was erased in the
        // process before.
        EXPECT_EQ (device.eraseCount(), 0) << c.name;
    }

    QuellonSim::reset (quickBootloader()); // leaves no state file at this process's exit
    std::remove (statePath.c_str());
}
