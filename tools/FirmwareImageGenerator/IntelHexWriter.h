#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** Writes Intel HEX text in the 32-bit form the Quellon's bootloader takes.

    Every block of data starts with an extended linear address record for 0x0000
    followed by one for the block's real upper address, as the device's own
    toolchain writes them. Inside a block the records follow each other without
    a new pair; only when a record starts under a different upper address does a
    single address record come first. A record is never split at a 64 KB
    boundary, so one may run across it.
*/
class IntelHexWriter
{
public:
    static constexpr int bytesPerRecord = 16;

    void writeBlock (uint32_t startAddress, const std::vector<uint8_t>& bytes);
    void writeEndOfFile();

    const std::string& getText() const noexcept { return text; }

private:
    void writeAddressRecord (uint16_t upperAddress);
    void writeDataRecord (uint32_t address, const uint8_t* bytes, int count);
    void writeRecord (uint8_t type, uint16_t offset, const uint8_t* bytes, int count);
    void appendHexByte (uint8_t value);

    std::string text;
    uint16_t currentUpperAddress = 0;
};
