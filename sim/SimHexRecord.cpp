/*
 * Turns raw record bytes into checked records and works out the upper address that an address
 * record carries.
 */
#include "sim/SimHexRecord.h"

namespace QuellonSim
{
static constexpr size_t recordOverhead = 5; // count, two address bytes, type, checksum

// Empty input fails too. After a failure, records may still hold those parsed before the bad one,
// so the result must be checked first.
bool SimHexRecord::parseAll (const uint8_t* raw, size_t length, std::vector<SimHexRecord>& records)
{
    records.clear();
    size_t position = 0;

    while (position < length)
    {
        const auto* record = raw + position;
        const size_t dataLength = record[0];
        const auto recordLength = dataLength + recordOverhead;

        if (length - position < recordLength)
            return false;

        uint8_t sum = 0;

        for (size_t i = 0; i < recordLength; ++i)
            sum = (uint8_t) (sum + record[i]);

        // The checksum byte makes the whole record add up to 0 modulo 256: 02 00 00 04 1D 00 DD
        // adds up to 0x100.
        if (sum != 0)
            return false;

        SimHexRecord parsed;
        parsed.offset = (uint16_t) ((record[1] << 8) | record[2]);
        parsed.type = record[3];
        parsed.bytes.assign (record + 4, record + 4 + dataLength);
        records.push_back (std::move (parsed));

        position += recordLength;
    }

    return ! records.empty();
}

uint32_t SimHexRecord::baseAddress() const
{
    if (bytes.size() != 2)
        return 0;

    const auto value = (uint32_t) ((bytes[0] << 8) | bytes[1]);
    // Linear 1D 00 gives 0x1D000000; segment 10 00 gives 0x10000.
    return type == extendedSegmentAddress ? value << 4 : value << 16;
}
} // namespace QuellonSim
