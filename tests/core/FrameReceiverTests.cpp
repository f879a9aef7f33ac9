/*
 * Feeds the receiver sequences of reads and checks what it holds after the last one: whether a
 * frame is valid, how many bytes are stored, whether an escape is pending. Most rules are rows of
 * one table, run by a single parameterised test. Two further tests cover clearing a held frame and
 * a long run of random input. The frames come from the simulator's codec, except where a row
 * spells out its bytes to cut or malform them.
 */
#include "core/FrameReceiver.h"
#include "sim/SimFrameCodec.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace
{
using Bytes = std::vector<uint8_t>;

/** One read as the port returns it: its bytes, and the count handed over
        (the bytes' size unless a read error or an over-long read is being played). */
struct Read
{
    Bytes bytes;
    // -2 stands for "the bytes' own size"; -1 cannot, because it is itself a count to be played.
    int count = -2;

    // The cast turns -1 into 65535, so a read error reaches the receiver as a huge length.
    uint16_t countToPass() const { return (uint16_t) (count == -2 ? (int) bytes.size() : count); }
};

struct ReceiverCase
{
    const char* name;
    std::vector<Read> reads;
    std::optional<Bytes> validPayload; // nullopt: no valid frame afterwards
    // Counts the payload and its two CRC bytes, without SOH, EOT or escapes: reply 03 gives 3.
    uint16_t rxLength;
    bool escapePending = false;
    std::optional<uint8_t> firstStoredByte = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case instead of dumping
// its bytes.
void PrintTo (const ReceiverCase& c, std::ostream* os) { *os << c.name; }

Bytes frame (const Bytes& payload) { return QuellonSim::SimFrameCodec::encode (payload); }
Bytes badFrame (const Bytes& payload) { return QuellonSim::SimFrameCodec::encode (payload, 0x0101); }

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// The index must not exceed the size. In the escape case, frame ({ 0x07, 0x01 }) begins 01 07 10
// 01, so index 4 leaves the CRC and EOT to follow the SOH byte sent by hand.
Bytes from (size_t index, const Bytes& bytes) { return Bytes (bytes.begin() + (std::ptrdiff_t) index, bytes.end()); }
Bytes zeros (size_t n) { return Bytes (n, 0x00); }
// 0x33 is neither SOH, EOT nor the escape, so each byte is stored as data.
Bytes filler (size_t n) { return Bytes (n, 0x33); }

// Reply 03 is SOH 03 63 30 EOT on the wire (CRC 0x3063, low byte first).
const Bytes reply3 = { 0x01, 0x03, 0x63, 0x30, 0x04 };

// Fields left out at a row's end keep their defaults. The sizes sit on the limits: reply3 is 5
// bytes, so 94 zeros make a read of 99, which is taken, and 95 make 100, which is ignored; 99 + 99
// + 55 fills the buffer at 253.
const ReceiverCase receiverCases[] = {
    { "whole frame in one read", { { reply3 } }, Bytes { 0x03 }, 3 },
    { "frame in three reads", { { { 0x01, 0x03 } }, { { 0x63 } }, { { 0x30, 0x04 } } }, Bytes { 0x03 }, 3 },
    { "a frame cut off before its EOT is not taken, though its CRC matches", { { { 0x01, 0x03, 0x63, 0x30 } } }, std::nullopt, 3 },
    { "its EOT in the next read completes it", { { { 0x01, 0x03, 0x63, 0x30 } }, { { 0x04 } } }, Bytes { 0x03 }, 3 },
    { "escape at the end of a read makes the next SOH data", { { { 0x01, 0x07, 0x10 } }, { Bytes { 0x01 } + from (4, frame ({ 0x07, 0x01 })) } }, Bytes { 0x07, 0x01 }, 4 },
    { "escape still pending after the read", { { { 0x01, 0x33, 0x10 } } }, std::nullopt, 1, true },
    { "unescaped SOH drops what was collected", { { { 0x01, 0x55, 0x66, 0x77 } }, { reply3 } }, Bytes { 0x03 }, 3 },
    { "SOH in the middle of a read restarts the frame", { { Bytes { 0x01, 0x55, 0x66 } + reply3 } }, Bytes { 0x03 }, 3 },
    { "read error (-1) is ignored", { { reply3, -1 } }, std::nullopt, 0 },
    { "read of 0 is ignored", { { reply3, 0 } }, std::nullopt, 0 },
    { "read of 100 bytes is ignored", { { reply3 + zeros (95) } }, std::nullopt, 0 },
    { "read of 99 bytes is taken", { { reply3 + zeros (94) } }, Bytes { 0x03 }, 3 },
    { "padding after a valid frame is not stored", { { reply3 + zeros (59) } }, Bytes { 0x03 }, 3 },
    { "a later frame waits until the held one is cleared", { { reply3 }, { frame ({ 0x02 }) } }, Bytes { 0x03 }, 3 },
    { "padding after a bad frame is stored", { { badFrame ({ 0x03 }) + zeros (59) } }, std::nullopt, 3 + 59 },
    { "a frame after a bad one starts cleanly", { { badFrame ({ 0x03 }) + zeros (59) }, { frame ({ 0x01, 0x01, 0x02 }) + zeros (40) } }, Bytes { 0x01, 0x01, 0x02 }, 5 },
    { "253 stored bytes fill the buffer", { { filler (99) }, { filler (99) }, { filler (55) } }, std::nullopt, 253 },
    { "the byte after 253 goes to index 0", { { filler (99) }, { filler (99) }, { filler (55) }, { { 0x44 } } }, std::nullopt, 1, false, 0x44 },
    { "frame of two zero bytes is never valid", { { { 0x01, 0x00, 0x00, 0x04 } } }, std::nullopt, 2 },
    { "frame of one byte is never valid", { { { 0x01, 0x00, 0x04 } } }, std::nullopt, 1 },
    { "empty frame is never valid", { { { 0x01, 0x04 } } }, std::nullopt, 0 },
    { "escaped control bytes are data", { { frame ({ 0x04, 0x10, 0x01 }) } }, Bytes { 0x04, 0x10, 0x01 }, 5 },
};
} // namespace

class FrameReceiverRules : public testing::TestWithParam<ReceiverCase>
{
};

TEST_P (FrameReceiverRules, FollowsTheReadSequence)
{
    const auto& c = GetParam();
    FrameReceiver receiver;

    // One receiver takes every read without being cleared, so partial frames, a pending escape and
    // a held frame carry over.
    for (const auto& read : c.reads)
        receiver.parseReceivedBytes (read.bytes.data(), read.countToPass());

    EXPECT_EQ (receiver.hasValidFrame(), c.validPayload.has_value());
    EXPECT_EQ (receiver.getRxLength(), c.rxLength);
    EXPECT_EQ (receiver.isEscapePending(), c.escapePending);

    if (c.validPayload.has_value())
    {
        EXPECT_EQ (Bytes (receiver.payload(), receiver.payload() + receiver.payloadLength()), *c.validPayload);
    }
    else
    {
        // Without a valid frame the payload length is 0 even when bytes are stored, as with the 62
        // after a bad frame.
        EXPECT_EQ (receiver.payloadLength(), 0);
    }

    if (c.firstStoredByte.has_value())
    {
        // Read without a valid frame, to see where the byte landed in the buffer.
        EXPECT_EQ (receiver.payload()[0], *c.firstStoredByte);
    }
}

INSTANTIATE_TEST_SUITE_P (ReadSequences, FrameReceiverRules, testing::ValuesIn (receiverCases), [] (const auto& info)
                          {
                              // Test names may hold only letters, digits and underscores, and must
                              // stay unique after the replacement: "read error (-1) is ignored"
                              // becomes "read_error___1__is_ignored".
                              std::string name = info.param.name;
                              for (auto& ch : name)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return name; });

TEST (FrameReceiver, ClearingKeepsTheHeldBytesUntilTheNextFrame)
{
    FrameReceiver receiver;
    receiver.parseReceivedBytes (reply3.data(), (uint16_t) reply3.size());
    ASSERT_TRUE (receiver.hasValidFrame());

    receiver.clearValidFrame();
    EXPECT_FALSE (receiver.hasValidFrame());
    EXPECT_EQ (receiver.getRxLength(), 3);

    // A different payload from the first, so the check on byte 0 shows that the old bytes were
    // replaced.
    const auto next = frame ({ 0x02 });
    receiver.parseReceivedBytes (next.data(), (uint16_t) next.size());
    ASSERT_TRUE (receiver.hasValidFrame());
    EXPECT_EQ (receiver.payload()[0], 0x02);
}

TEST (FrameReceiver, NoInputReachesBeyondItsBuffer)
{
    std::mt19937 random (17);
    FrameReceiver receiver;
    uint8_t read[256];

    for (int i = 0; i < 20000; ++i)
    {
        // About a quarter of the bytes are drawn from 0 to 4, which includes SOH and EOT, so
        // frames start and end far more often than in uniform noise.
        for (auto& byte : read)
            byte = random() % 4 == 0 ? (uint8_t) (random() % 5) : (uint8_t) random();

        // The length is drawn apart from the content: -1 becomes 65535, and 0 or anything above 99
        // has to be ignored as in the table.
        receiver.parseReceivedBytes (read, (uint16_t) std::uniform_int_distribution<> (-1, 255) (random));
        ASSERT_LE (receiver.getRxLength(), FrameReceiver::maxStoredBytes);
        ASSERT_LE (receiver.payloadLength(), FrameReceiver::maxStoredBytes - 2);

        // A held frame keeps later ones out, so without clearing it the remaining rounds would
        // hardly exercise the buffer.
        if (receiver.hasValidFrame())
            receiver.clearValidFrame();
    }
}
