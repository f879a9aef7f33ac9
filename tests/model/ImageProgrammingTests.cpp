/*
 * Pairs the records of the embedded Intel HEX image into program commands and tries them on the
 * simulated unit. Two tests look at the commands alone: one that the kinds of record pair it names
 * occur in the image, one that the longest encoded frame fits a report. The parameterised test
 * sends the whole image over a UnitLink, loses the answer to the commands of one kind and sends
 * those again, then compares the flash with the image's own memory map. The parsed image is
 * shared; the simulated units are built anew for each parameter.
 */
#include "UnitLink.h"
#include "core/FrameCodec.h"
#include "core/QuellonReports.h"
#include "sim/IntelHexImage.h"
#include "sim/QuellonSim.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<uint8_t>;

enum class CommandKind
{
    dataData,
    dataAddress,
    addressData,
    addressAddress,
    crossingRecord,
    other
};

// A record is raw bytes: data length, offset high and low, type, then the data. The type is read
// unchecked at index 3, so a record needs at least four bytes.
bool isData (const Bytes& record) { return record[3] == 0x00; }
bool isAddress (const Bytes& record) { return record[3] == 0x04; }
// Offset plus length is the end, not included: 16 bytes at 0xFFF0 end at 0x10000 and stay inside,
// 17 bytes run over.
bool runsIntoNext64k (const Bytes& record) { return isData (record) && ((record[1] << 8) | record[2]) + record[0] > 0x10000; }

struct ProgramCommand
{
    Bytes payload;
    CommandKind kind;
    // 0 when the first record is not data. The resend test adds these up to predict how many bytes
    // miss the flash.
    size_t firstRecordDataBytes;
};

CommandKind classify (const Bytes& a, const Bytes* b)
{
    // Tested before the types, so two data records of which one crosses count as crossingRecord,
    // not dataData.
    if (runsIntoNext64k (a) || (b != nullptr && runsIntoNext64k (*b)))
        return CommandKind::crossingRecord;

    if (b == nullptr)
        return CommandKind::other;

    if (isData (a))
        return isData (*b) ? CommandKind::dataData : isAddress (*b) ? CommandKind::dataAddress
                                                                    : CommandKind::other;

    if (isAddress (a))
        return isData (*b) ? CommandKind::addressData : isAddress (*b) ? CommandKind::addressAddress
                                                                       : CommandKind::other;

    return CommandKind::other;
}

/** Two records per command, in file order, as the program sends the image. */
std::vector<ProgramCommand> programCommands (const QuellonSim::IntelHexImage& image)
{
    const auto& records = image.getRecords();
    std::vector<ProgramCommand> commands;

    for (size_t i = 0; i < records.size(); i += 2)
    {
        // With an odd number of records the last command carries one: 5 records give 3 commands.
        const auto* second = i + 1 < records.size() ? &records[i + 1] : nullptr;
        ProgramCommand command { { 0x03 }, classify (records[i], second), isData (records[i]) ? records[i][0] : 0u };
        command.payload.insert (command.payload.end(), records[i].begin(), records[i].end());

        if (second != nullptr)
            command.payload.insert (command.payload.end(), second->begin(), second->end());

        commands.push_back (std::move (command));
    }

    return commands;
}

const QuellonSim::IntelHexImage& embeddedImage()
{
    // Parsed on the first call and kept, since the tests ask for it again for each parameter.
    static const QuellonSim::IntelHexImage image (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return image;
}

QuellonSim::Config bootloaderAnsweringAtOnce()
{
    QuellonSim::Config config;
    config.devices.front().startInBootloader = true;
    config.latencyMs = 0;
    config.eraseMs = 0;
    return config;
}

const char* kindName (CommandKind kind)
{
    switch (kind)
    {
        case CommandKind::dataData:
            return "DataData";
        case CommandKind::dataAddress:
            return "DataAddress";
        case CommandKind::addressData:
            return "AddressData";
        case CommandKind::addressAddress:
            return "AddressAddress";
        case CommandKind::crossingRecord:
            return "CrossingRecord";
        case CommandKind::other:
            break;
    }

    return "Other";
}

// GoogleTest finds this through the enum's namespace and prints the name in place of a number.
void PrintTo (CommandKind kind, std::ostream* os) { *os << kindName (kind); }
} // namespace

TEST (EmbeddedImage, HoldsEveryKindOfProgramCommand)
{
    std::map<CommandKind, int> kinds;

    for (const auto& command : programCommands (embeddedImage()))
        ++kinds[command.kind];

    // Indexing the map adds a missing kind with 0, so an absent kind fails the expectation by
    // name.
    for (auto kind : { CommandKind::dataData, CommandKind::dataAddress, CommandKind::addressData, CommandKind::addressAddress, CommandKind::crossingRecord })
        EXPECT_GT (kinds[kind], 0) << kindName (kind);

    EXPECT_EQ (QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize)).size(), 423024u);
}

// Frames are never split over reports, so the image must not need a longer one than a report.
TEST (EmbeddedImage, EveryProgramFrameFitsOneReport)
{
    int longest = 0;

    for (auto command : programCommands (embeddedImage()))
    {
        command.payload.resize (command.payload.size() + 2); // room for the CRC
        uint8_t frame[QuellonReports::outputReportLength];
        // The payload was lengthened by two bytes, but the length passed is still that of the
        // command itself.
        const int length = FrameCodec::encodeFrame (command.payload.data(), (int) command.payload.size() - 2, frame, (int) sizeof (frame));
        ASSERT_GT (length, 0) << "a program frame does not fit one report";
        longest = std::max (longest, length);
    }

    EXPECT_EQ (longest, 59); // report number included: six bytes to spare
}

class ResentProgramCommands : public testing::TestWithParam<CommandKind>
{
};

// Losing the answer leaves the sender unsure, so it repeats a command the unit has already carried
// out. The test shows that programming the same records twice raises no NOR fault and leaves the
// right contents.
TEST_P (ResentProgramCommands, LeaveTheFlashAsTheImageSays)
{
    QuellonSim::SimUnits units (bootloaderAnsweringAtOnce(), {});
    QuellonSim::SimDeviceProbe device (units, 0);
    UnitLink link (units);
    ASSERT_TRUE (link.isOpen());

    // Without an answer, at() throws on the empty vector and the test fails there instead of
    // reading past the end.
    ASSERT_EQ (link.sendCommand ({ 0x01 }).value_or (Bytes {}).at (0), 0x01);
    ASSERT_EQ (link.sendCommand ({ 0x02 }), Bytes { 0x02 });

    size_t dataResentBehindZeroAddress = 0;
    int resent = 0;

    for (const auto& command : programCommands (embeddedImage()))
    {
        if (command.kind == GetParam())
        {
            // Rules count commands from 1, so one more than those received is the command about to
            // be sent. The rule has to be in place before that write.
            device.addFault ({ QuellonSim::FaultKind::dropAnswer, device.commandsReceived() + 1 });
            ASSERT_FALSE (link.sendCommand (command.payload).has_value());
            dataResentBehindZeroAddress += command.kind == CommandKind::dataAddress ? command.firstRecordDataBytes : 0;
            ++resent;
        }

        // For a command of the tested kind this is the second sending, for the others the first.
        ASSERT_EQ (link.sendCommand (command.payload), Bytes { 0x03 });
    }

    // Guards against passing idly: a kind that does not occur in the image would otherwise resend
    // nothing.
    EXPECT_GT (resent, 0);
    EXPECT_EQ (device.droppedAnswers(), resent);
    EXPECT_EQ (device.norFaultCount(), 0u);
    // A resent data record lands behind the address record of 0 that followed it, outside the flash.
    EXPECT_EQ (device.outOfFlashBytes(), dataResentBehindZeroAddress);
    EXPECT_TRUE (device.programmedBytes() == QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize)));
}

// The generated names may hold only letters and digits and must differ, which kindName's strings
// satisfy for these five values.
INSTANTIATE_TEST_SUITE_P (EmbeddedImage,
                          ResentProgramCommands,
                          testing::Values (CommandKind::dataData, CommandKind::dataAddress, CommandKind::addressData, CommandKind::addressAddress, CommandKind::crossingRecord),
                          [] (const auto& info)
                          { return std::string (kindName (info.param)); });
