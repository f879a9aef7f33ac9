/*
 * Splits an Intel HEX text into lines, keeps the decoded bytes of each record line, and on request
 * replays those records in file order into an address map.
 */
#include "sim/IntelHexImage.h"
#include "sim/SimHexRecord.h"

#include <sstream>

namespace QuellonSim
{
IntelHexImage::IntelHexImage (const std::string& text)
{
    std::istringstream lines (text);
    std::string line;

    while (std::getline (lines, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (! line.empty() && line.front() == ':')
            records.push_back (decodeLine (line));
    }
}

std::vector<uint8_t> IntelHexImage::decodeLine (const std::string& line)
{
    std::vector<uint8_t> bytes;

    // Takes two digits at a time after the colon and ignores an odd last one. A pair std::stoul
    // cannot convert throws out of the constructor.
    for (size_t i = 1; i + 1 < line.size(); i += 2)
        bytes.push_back ((uint8_t) std::stoul (line.substr (i, 2), nullptr, 16));

    return bytes;
}

std::map<uint32_t, uint8_t> IntelHexImage::memoryMap() const
{
    std::map<uint32_t, uint8_t> memory;
    // Holds for all data records until the next address record: base 0x1d000000 and offset 0x10
    // put the first byte at 0x1d000010.
    uint32_t base = 0;

    for (const auto& raw : records)
    {
        std::vector<SimHexRecord> parsed;

        // A record that does not parse adds nothing, and base stays as it was.
        if (! SimHexRecord::parseAll (raw.data(), raw.size(), parsed))
            continue;

        const auto& record = parsed.front();

        if (record.type == SimHexRecord::extendedLinearAddress || record.type == SimHexRecord::extendedSegmentAddress)
            base = record.baseAddress();
        else if (record.type == SimHexRecord::data)
            for (size_t i = 0; i < record.bytes.size(); ++i)
                memory[base + record.offset + (uint32_t) i] = record.bytes[i];
    }

    return memory;
}
} // namespace QuellonSim
