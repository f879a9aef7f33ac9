/*
 * Checks the program's CRC, frame encoder and receiver against fixed bytes and against the
 * simulated device's own codec. Random payloads go both ways: encoded by FrameCodec and decoded by
 * SimFrameDecoder, or encoded by SimFrameCodec and parsed in pieces by FrameReceiver. The
 * generators have fixed seeds, so a failing round comes back on the next run with the same
 * standard library.
 */
#include "core/FrameCodec.h"
#include "core/FrameReceiver.h"
#include "sim/SimFrameCodec.h"
#include "sim/SimFrameDecoder.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes encodeWithProgram (const Bytes& payload)
{
    // encodeFrame writes the CRC behind the payload in this same buffer, hence the two extra
    // bytes.
    std::vector<uint8_t> payloadBuffer (payload.size() + 2);
    std::copy (payload.begin(), payload.end(), payloadBuffer.begin());
    // Room for the worst case, every byte escaped: the leading 0x00, SOH, two bytes for each
    // payload byte, four for the CRC, and EOT.
    std::vector<uint8_t> txFrame (2 * payload.size() + 7);
    const auto length = FrameCodec::encodeFrame (payloadBuffer.data(), (int) payload.size(), txFrame.data(), (int) txFrame.size());
    txFrame.resize (length);
    return txFrame;
}

/** Payloads rich in the three control bytes, so that escapes are everywhere. */
Bytes randomPayload (std::mt19937& random, size_t maxLength)
{
    static const uint8_t controlBytes[] = { 0x01, 0x04, 0x10 };
    Bytes payload (std::uniform_int_distribution<size_t> (1, maxLength) (random));

    for (auto& byte : payload)
        byte = random() % 3 == 0 ? controlBytes[random() % 3] : (uint8_t) random();

    return payload;
}
} // namespace

TEST (FrameCrc, MatchesTheCatalogueCheckValue)
{
    const uint8_t digits[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ (FrameCodec::computeFrameCrc (digits, sizeof (digits)), 0x31C3);
    EXPECT_EQ (FrameCodec::computeFrameCrc (digits, 0), 0x0000);
}

TEST (FrameCrc, NibbleTableHoldsEachNibbleShiftedThroughThePolynomial)
{
    for (uint16_t nibble = 0; nibble < 16; ++nibble)
    {
        // The nibble starts in the top four bits and is shifted out: entry 1 goes 0x1000, 0x2000,
        // 0x4000, 0x8000 and then, as the top bit falls out, 0x1021.
        uint16_t crc = (uint16_t) (nibble << 12);

        for (int bit = 0; bit < 4; ++bit)
            crc = (crc & 0x8000) != 0 ? (uint16_t) ((crc << 1) ^ 0x1021) : (uint16_t) (crc << 1);

        EXPECT_EQ (FrameCodec::crcNibbleTable[nibble], crc) << "entry " << nibble;
    }
}

TEST (FrameCrc, AgreesWithTheDevicesBitwiseCrc)
{
    std::mt19937 random (7);

    for (int i = 0; i < 200; ++i)
    {
        const auto data = randomPayload (random, 300);
        EXPECT_EQ (FrameCodec::computeFrameCrc (data.data(), (uint32_t) data.size()),
                   QuellonSim::SimFrameCodec::crc16 (data.data(), data.size()));
    }
}

TEST (FrameEncoder, EncodesTheCommandsWithoutData)
{
    // Code 0x01 has the CRC 0x1021: the code goes out escaped as 10 01, the low byte 21 as it is,
    // the high byte 10 escaped as 10 10.
    const struct
    {
        uint8_t code;
        Bytes frame;
    } cases[] = {
        { 0x01, { 0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04 } },
        { 0x02, { 0x00, 0x01, 0x02, 0x42, 0x20, 0x04 } },
        { 0x05, { 0x00, 0x01, 0x05, 0xA5, 0x50, 0x04 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (encodeWithProgram ({ c.code }), c.frame) << "command " << (int) c.code;
}

TEST (FrameEncoder, LeavesTheCrcBehindThePayloadLowByteFirst)
{
    uint8_t payloadBuffer[3] = { 0x01 };
    uint8_t txFrame[16];
    FrameCodec::encodeFrame (payloadBuffer, 1, txFrame, (int) sizeof (txFrame));
    EXPECT_EQ (payloadBuffer[1], 0x21);
    EXPECT_EQ (payloadBuffer[2], 0x10);
}

TEST (FrameEncoder, FramesDecodeOnTheDevice)
{
    std::mt19937 random (11);
    // One decoder takes all the frames in turn, so anything left over from one would spoil the
    // next.
    QuellonSim::SimFrameDecoder decoder;

    for (int i = 0; i < 2000; ++i)
    {
        const auto payload = randomPayload (random, 120);
        const auto frame = encodeWithProgram (payload);

        ASSERT_EQ (frame.front(), 0x00);
        const auto decoded = decoder.feed (frame.data() + 1, frame.size() - 1);

        ASSERT_EQ (decoded.malformedFrames, 0);
        ASSERT_EQ (decoded.payloads.size(), 1u);
        ASSERT_EQ (decoded.payloads.front(), payload);
    }
}

TEST (FrameReceiver, DecodesDeviceFramesSplitAcrossReads)
{
    std::mt19937 random (13);
    FrameReceiver receiver;
    int splitsRightAfterAnEscape = 0;

    for (int i = 0; i < 2000; ++i)
    {
        const auto payload = randomPayload (random, 200);
        auto stream = QuellonSim::SimFrameCodec::encode (payload);
        stream.resize (stream.size() + random() % 30, 0x00);

        for (size_t position = 0; position < stream.size() && ! receiver.hasValidFrame();)
        {
            // Reads stay within 1 to 99 bytes, as the receiver ignores a read of 100 or more.
            const auto count = std::min (stream.size() - position, (size_t) std::uniform_int_distribution<> (1, 99) (random));
            receiver.parseReceivedBytes (stream.data() + position, (uint16_t) count);
            position += count;
            splitsRightAfterAnEscape += receiver.isEscapePending() ? 1 : 0;
        }

        ASSERT_TRUE (receiver.hasValidFrame()) << "frame " << i;
        ASSERT_EQ (Bytes (receiver.payload(), receiver.payload() + receiver.payloadLength()), payload);
        receiver.clearValidFrame();
    }

    // Makes sure that the random splits did fall between an escape and its byte often enough to
    // test that case.
    EXPECT_GT (splitsRightAfterAnEscape, 100);
}
