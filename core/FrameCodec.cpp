/*
 * Builds outgoing frames: the CRC is added to the payload in the caller's own buffer, then both
 * are escaped byte by byte into the transmit buffer. The checksum also serves the receiving side.
 */
#include "core/FrameCodec.h"

namespace FrameCodec
{
uint16_t computeFrameCrc (const uint8_t* data, uint32_t length)
{
    uint16_t crc = 0;

    for (uint32_t i = 0; i < length; ++i)
    {
        const auto byte = data[i];
        // High nibble first: a single byte 0x01 leaves 0 here, then 0x1021 after the low nibble.
        crc = (uint16_t) ((crc << 4) ^ crcNibbleTable[(crc >> 12) ^ (byte >> 4)]);
        crc = (uint16_t) ((crc << 4) ^ crcNibbleTable[(crc >> 12) ^ (byte & 0x0f)]);
    }

    return crc;
}

uint16_t encodeFrame (uint8_t* payloadBuffer, int n, uint8_t* txFrame, int capacity)
{
    const auto crc = computeFrameCrc (payloadBuffer, (uint32_t) n);
    payloadBuffer[n] = (uint8_t) (crc & 0xff);
    payloadBuffer[n + 1] = (uint8_t) (crc >> 8);

    int txLength = 0;
    const auto append = [&] (uint8_t byte)
    {
        if (txLength < capacity)
            txFrame[txLength] = byte;

        // Counts past capacity too, so the final length shows whether the frame fitted.
        ++txLength;
    };

    append (0x00); // the device's single, unnumbered output report
    append (soh);

    for (int i = 0; i < n + 2; ++i)
    {
        if (needsEscape (payloadBuffer[i]))
            append (dle);

        append (payloadBuffer[i]);
    }

    append (eot);
    return txLength <= capacity ? (uint16_t) txLength : (uint16_t) 0;
}
} // namespace FrameCodec
