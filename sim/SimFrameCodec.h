#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuellonSim
{
/** The device's side of the bootloader framing, written independently of the program's
        codec so that each checks the other. */
class SimFrameCodec
{
public:
    static constexpr uint8_t soh = 0x01, eot = 0x04, dle = 0x10;
    static constexpr size_t inputReportSize = 64;

    /** CRC-16/XMODEM, computed bit by bit. */
    static uint16_t crc16 (const uint8_t* data, size_t length);

    /** SOH, escaped payload and CRC (low byte first), EOT. crcXor != 0 spoils the CRC. */
    static std::vector<uint8_t> encode (const std::vector<uint8_t>& payload, uint16_t crcXor = 0);

    /** A frame as the device sends it: one 64-byte input report, zero padded. */
    static std::vector<uint8_t> makeInputReport (const std::vector<uint8_t>& frame);
};
} // namespace QuellonSim
