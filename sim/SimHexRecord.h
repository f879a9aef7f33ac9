#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuellonSim
{
/** One Intel HEX record as the bootloader receives it: binary, without the ':'. */
struct SimHexRecord
{
    enum Type : uint8_t
    {
        data = 0x00,
        endOfFile = 0x01,
        extendedSegmentAddress = 0x02,
        startSegmentAddress = 0x03,
        extendedLinearAddress = 0x04,
        startLinearAddress = 0x05
    };

    uint8_t type = data;
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;

    /** Splits raw records laid end to end (byte count, address high, address low, type,
            data, checksum). False when the bytes do not split into whole records or any
            checksum is wrong; nothing should then be carried out. */
    static bool parseAll (const uint8_t* raw, size_t length, std::vector<SimHexRecord>& records);

    /** The upper address that an extended address record sets, shifted into place. */
    uint32_t baseAddress() const;
};
} // namespace QuellonSim
