#include "SimulatedLink.h"
#include "device/FrameCodec.h"
#include "sim/QuellonSim.h"
#include "sim/SimFrameCodec.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;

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

Bytes withChecksum (Bytes record)
{
    uint8_t sum = 0;

    for (auto byte : record)
        sum = (uint8_t) (sum + byte);

    record.push_back ((uint8_t) (0x100 - sum));
    return record;
}

Bytes addressRecord (uint16_t upper) { return withChecksum ({ 0x02, 0x00, 0x00, 0x04, (uint8_t) (upper >> 8), (uint8_t) upper }); }

Bytes dataRecord (uint16_t offset, const Bytes& data)
{
    Bytes record { (uint8_t) data.size(), (uint8_t) (offset >> 8), (uint8_t) offset, 0x00 };
    record.insert (record.end(), data.begin(), data.end());
    return withChecksum (record);
}

Bytes programCommand (const Bytes& a, const Bytes& b = {})
{
    Bytes payload { 0x03 };
    payload.insert (payload.end(), a.begin(), a.end());
    payload.insert (payload.end(), b.begin(), b.end());
    return payload;
}

Bytes sixteenBytes()
{
    Bytes data;

    for (uint8_t i = 0; i < 16; ++i)
        data.push_back ((uint8_t) (0xA0 + i));

    return data;
}

template <typename Condition>
bool eventually (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}
} // namespace

TEST (SimulatedQuellon, AnswersCheckDeviceWithItsVersion)
{
    QuellonSim::reset (quickBootloader());
    SimulatedLink link;
    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
}

TEST (SimulatedQuellon, ProgrammingWithoutEraseIsANorFault)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;

    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D01), dataRecord (0x0000, Bytes (16, 0xFF)))), Bytes { 0x03 });
    EXPECT_GT (device.norFaultCount(), 0u);

    link.sendCommand ({ 0x02 });
    const auto faultsBefore = device.norFaultCount();
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, sixteenBytes()))), Bytes { 0x03 });
    EXPECT_EQ (device.norFaultCount(), faultsBefore);
    EXPECT_EQ (device.flashByte (0x1D01000F), 0xAF);
}

TEST (SimulatedQuellon, IgnoresWhatItCannotTrust)
{
    auto badChecksum = dataRecord (0x0000, sixteenBytes());
    badChecksum.back() ^= 0x01;
    auto cutShort = dataRecord (0x0000, sixteenBytes());
    cutShort.resize (10);
    auto wrongCrc = QuellonSim::SimFrameCodec::encode ({ 0x01 }, 0x0001);
    wrongCrc.insert (wrongCrc.begin(), 0x00);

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
            HidPort::writeReport (link.getHandle(), cases[i].write.data(), cases[i].write.size());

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

    ASSERT_EQ (link.sendCommand (programCommand (addressRecord (0x1D06), dataRecord (0xFFFC, sixteenBytes()))), Bytes { 0x03 });
    // The upper address stays set for the next command.
    ASSERT_EQ (link.sendCommand (programCommand (dataRecord (0x0000, { 0x12, 0x34, 0x56, 0x78 }))), Bytes { 0x03 });

    EXPECT_EQ (device.flashByte (0x1D06FFFC), 0xA0);
    EXPECT_EQ (device.flashByte (0x1D070000), 0xA4);
    EXPECT_EQ (device.flashByte (0x1D07000B), 0xAF);
    EXPECT_EQ (device.flashByte (0x1D060000), 0x12);
    EXPECT_EQ (device.programmedByteCount(), 20u);
    EXPECT_EQ (device.norFaultCount(), 0u);
}

TEST (SimulatedQuellon, CountsDataOutsideTheFlashWithoutFaulting)
{
    QuellonSim::reset (quickBootloader());
    auto device = QuellonSim::device (0);
    SimulatedLink link;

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
    const auto crc = FrameCodec::computeFrameCrc (data.data(), (uint32_t) data.size());
    const Bytes readCrc { 0x04, 0xF0, 0x2F, 0xC0, 0x1F, 16, 0, 0, 0, 0, 0 };
    EXPECT_EQ (link.sendCommand (readCrc), (Bytes { 0x04, (uint8_t) (crc & 0xff), (uint8_t) (crc >> 8) }));
}

TEST (SimulatedQuellon, SpoilsTheAnswerToTheChosenCommand)
{
    const struct
    {
        const char* name;
        QuellonSim::FaultRule rule;
        std::vector<Bytes> repliesToSecondCommand;
    } cases[] = {
        { "drop", { QuellonSim::FaultKind::dropAnswer, 2 }, {} },
        { "corrupt", { QuellonSim::FaultKind::corruptAnswer, 2 }, {} },
        { "duplicate", { QuellonSim::FaultKind::duplicateAnswer, 2 }, { { 0x01, 1, 2 }, { 0x01, 1, 2 } } },
        { "delay", { QuellonSim::FaultKind::delayAnswer, 2, 0, 30 }, { { 0x01, 1, 2 } } },
        { "unknown reply code", { QuellonSim::FaultKind::unknownReplyCode, 2, 0, 0, 0x06 }, { { 0x06, 1, 2 } } },
        { "counted per code", { QuellonSim::FaultKind::dropAnswer, 2, 0x02 }, { { 0x01, 1, 2 } } },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig config;
        config.faults = { c.rule };
        QuellonSim::reset (quickBootloader (config));
        SimulatedLink link;

        ASSERT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 })) << c.name;
        link.writeCommand ({ 0x01 });

        std::vector<Bytes> replies;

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

    EXPECT_EQ (link.sendCommand ({ 0x01 }), (Bytes { 0x01, 1, 2 }));
    EXPECT_EQ (link.sendCommand ({ 0x02 }), Bytes { 0x02 });
}

TEST (SimulatedQuellon, UnplugsAfterTheChosenNumberOfProgramCommands)
{
    QuellonSim::DeviceConfig config;
    config.unplugAfterProgramCommands = 2;
    QuellonSim::reset (quickBootloader (config));
    auto device = QuellonSim::device (0);
    SimulatedLink link;
    link.sendCommand ({ 0x02 });

    const auto command = programCommand (addressRecord (0x1D01), dataRecord (0x0000, sixteenBytes()));
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    ASSERT_EQ (link.sendCommand (command), Bytes { 0x03 });
    link.writeCommand (command);

    uint8_t buffer[HidPort::readBufferSize];
    EXPECT_FALSE (device.isPresent());
    EXPECT_EQ (HidPort::readReport (link.getHandle(), buffer), -1);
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
        SimulatedLink application (0xF0A0);
        ASSERT_TRUE (application.isOpen());

        Bytes report (65, 0x00);
        report[1] = 0xDD;
        EXPECT_EQ (HidPort::writeReport (application.getHandle(), report.data(), report.size()), 65);
        EXPECT_EQ (device.lastApplicationWrite(), report);

        uint8_t buffer[HidPort::readBufferSize];
        EXPECT_EQ (HidPort::readReport (application.getHandle(), buffer), -1);
    }

    ASSERT_TRUE (eventually ([&]
                             { return device.isInBootloader(); }));

    SimulatedLink bootloader;
    ASSERT_TRUE (bootloader.isOpen());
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
    Bytes report (65, 0x00);
    report[1] = 0xDD;
    HidPort::writeReport (application.getHandle(), report.data(), report.size());

    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_FALSE (QuellonSim::device (0).isPresent());
    EXPECT_FALSE (SimulatedLink().isOpen());
}

TEST (SimulatedQuellon, DumpsOneLinePerRunOfSixteenBytes)
{
    std::map<uint32_t, uint8_t> bytes;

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
        { "QUELLON_SIM_FAULTS", "drop:3:3,unknown:1:0:9,delay:2:1:700" },
    };

    for (const auto& [name, value] : settings)
#ifdef _WIN32
        _putenv_s (name, value);
#else
        setenv (name, value, 1);
#endif

    const auto config = QuellonSim::configFromEnvironment();

    for (const auto& setting : settings)
#ifdef _WIN32
        _putenv_s (setting.first, "");
#else
        unsetenv (setting.first);
#endif

    ASSERT_EQ (config.devices.size(), 2u);
    EXPECT_TRUE (config.devices[1].startInBootloader);
    EXPECT_EQ (config.eraseMs, 250);
    EXPECT_EQ (config.latencyMs, 1);
    EXPECT_EQ (config.reappearMs, 1000);

    const auto& faults = config.devices[0].faults;
    ASSERT_EQ (faults.size(), 3u);
    EXPECT_EQ (faults[0].kind, QuellonSim::FaultKind::dropAnswer);
    EXPECT_EQ (faults[0].nth, 3);
    EXPECT_EQ (faults[0].commandCode, 3);
    EXPECT_EQ (faults[1].replyCode, 9);
    EXPECT_EQ (faults[2].delayMs, 700);
}

TEST (SimulatedQuellon, DumpsWhatWasProgrammed)
{
    // The dump a separate process leaves at exit has this form; the demo's test compares one with the image.
    const auto dumpPath = testing::TempDir() + "quellon-sim-dump.txt";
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
