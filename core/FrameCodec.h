#pragma once

#include <cstdint>

/** The bootloader's framing: SOH, DLE-escaped payload and CRC, EOT. */
namespace FrameCodec
{
constexpr uint8_t soh = 0x01, eot = 0x04, dle = 0x10;

/** CRC-16/XMODEM register after shifting nibble i (in the top four bits) through the
        polynomial 0x1021; a nibble table keeps the footprint at 32 bytes. */
inline constexpr uint16_t crcNibbleTable[16] = { 0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF };

/** CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR) of data[0..length). */
uint16_t computeFrameCrc (const uint8_t* data, uint32_t length);

/** True for the bytes that must be preceded by a DLE inside a frame. */
constexpr bool needsEscape (uint8_t byte) noexcept { return byte == soh || byte == eot || byte == dle; }

/** Puts the CRC of payloadBuffer[0..n) at payloadBuffer[n], [n+1] (low byte first) and writes
        the whole frame (0x00, SOH, escaped payload+CRC, EOT) into txFrame, which holds
        capacity bytes; payloadBuffer needs room for n + 2 bytes.
        Returns the frame's length, the leading report number included, or 0 when the frame
        would not fit: nothing is written past capacity, and a cut-off frame is never sent. */
uint16_t encodeFrame (uint8_t* payloadBuffer, int n, uint8_t* txFrame, int capacity);
} // namespace FrameCodec
