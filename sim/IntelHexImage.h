#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuellonSim
{
/** An Intel HEX text as tests see it: the raw bytes of each record line, and the memory
        contents that programming it should leave (linear addressing across 64 KB). */
class IntelHexImage
{
public:
    explicit IntelHexImage (const std::string& text);

    /** One entry per line that starts with ':', in file order. */
    const std::vector<std::vector<uint8_t>>& getRecords() const noexcept { return records; }

    /** Address -> byte for every data byte; later records win. */
    std::map<uint32_t, uint8_t> memoryMap() const;

private:
    static std::vector<uint8_t> decodeLine (const std::string& line);

    std::vector<std::vector<uint8_t>> records;
};
} // namespace QuellonSim
