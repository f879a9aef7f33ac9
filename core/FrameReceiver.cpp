/*
 * Turns raw report bytes into one checked reply: takeByte undoes the escaping and acts on the
 * frame marks, and testFrame checks the CRC at the end mark. State persists between calls, so a
 * frame may span several reads.
 */
#include "core/FrameReceiver.h"
#include "core/FrameCodec.h"

void FrameReceiver::parseReceivedBytes (const uint8_t* bytes, uint16_t count)
{
    if (count == 0 || count > maxAcceptedReadLength)
        return;

    // What follows a valid frame in the same report is padding, and is dropped.
    for (uint16_t i = 0; i < count && ! rxFrameValid; ++i)
    {
        // Tested before each byte, so storeByte stays inside rxBuffer; an overlong run starts
        // again at index 0.
        if (rxLength >= maxStoredBytes)
            rxLength = 0;

        takeByte (bytes[i]);
    }
}

void FrameReceiver::takeByte (uint8_t byte)
{
    if (rxEscape)
    {
        storeByte (byte);
        rxEscape = false;
        return;
    }

    switch (byte)
    {
        case FrameCodec::soh:
            rxLength = 0;
            break;
        case FrameCodec::eot:
            testFrame();
            break;
        case FrameCodec::dle:
            rxEscape = true;
            break;
        default:
            storeByte (byte);
            break;
    }
}

void FrameReceiver::storeByte (uint8_t byte)
{
    rxBuffer[rxLength++] = byte;
}

void FrameReceiver::testFrame()
{
    if (rxLength <= 1)
        return;

    // The last two stored bytes are the CRC: 01 21 10 gives payloadLength 1 and received 0x1021.
    const auto payloadLength = (uint32_t) rxLength - 2;
    const auto expected = FrameCodec::computeFrameCrc (rxBuffer, payloadLength);
    const auto received = (uint16_t) (rxBuffer[rxLength - 2] | (rxBuffer[rxLength - 1] << 8));

    // Two bytes can match (00 00 has CRC 0) yet carry no reply code.
    if (expected == received && rxLength > 2)
        rxFrameValid = true;
}
