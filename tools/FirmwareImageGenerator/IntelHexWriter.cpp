/*
 * Turns blocks of bytes into Intel HEX records appended to one growing string. writeBlock
 * announces the upper address and cuts the data into records, and every record passes through
 * writeRecord, which adds the framing and checksum. The current upper address is remembered
 * between records, so data records must follow the address record they depend on. writeEndOfFile
 * comes last.
 */
#include "IntelHexWriter.h"

#include <algorithm>

namespace
{
constexpr uint8_t dataRecordType = 0x00;
constexpr uint8_t endOfFileRecordType = 0x01;
constexpr uint8_t extendedLinearAddressRecordType = 0x04;

/** The upper 16 bits of an address, which an extended linear address record carries. */
uint16_t extendedLinearAddressOf (uint32_t address) { return (uint16_t) (address >> 16); }
} // namespace

void IntelHexWriter::writeBlock (uint32_t startAddress, const std::vector<uint8_t>& bytes)
{
    writeAddressRecord (0x0000);
    writeAddressRecord (extendedLinearAddressOf (startAddress));

    for (size_t done = 0; done < bytes.size(); done += bytesPerRecord)
    {
        const auto address = startAddress + (uint32_t) done;

        // The block at 0x1D01FDE0 gets a record for 0x1d02 before its data at 0x1D020000.
        if (extendedLinearAddressOf (address) != currentUpperAddress)
            writeAddressRecord (extendedLinearAddressOf (address));

        const auto count = (int) std::min<size_t> (bytesPerRecord, bytes.size() - done);
        // The final record may be shorter: 412 bytes make 25 records of 16 and one of 12.
        writeDataRecord (address, bytes.data() + done, count);
    }
}

void IntelHexWriter::writeEndOfFile()
{
    writeRecord (endOfFileRecordType, 0, nullptr, 0);
}

void IntelHexWriter::writeAddressRecord (uint16_t upperAddress)
{
    const uint8_t bigEndian[] = { (uint8_t) (upperAddress >> 8), (uint8_t) upperAddress };
    writeRecord (extendedLinearAddressRecordType, 0, bigEndian, 2);
    currentUpperAddress = upperAddress;
}

void IntelHexWriter::writeDataRecord (uint32_t address, const uint8_t* bytes, int count)
{
    // The cast keeps the low 16 bits; the preceding address record supplies the rest.
    writeRecord (dataRecordType, (uint16_t) address, bytes, count);
}

void IntelHexWriter::writeRecord (uint8_t type, uint16_t offset, const uint8_t* bytes, int count)
{
    std::vector<uint8_t> record { (uint8_t) count, (uint8_t) (offset >> 8), (uint8_t) offset, type };
    record.insert (record.end(), bytes, bytes + count);

    uint8_t sum = 0;
    for (auto b : record)
        sum = (uint8_t) (sum + b);

    text += ':';
    for (auto b : record)
        appendHexByte (b);
    // The negated sum makes all bytes of a record add up to 0 modulo 256: 00 00 00 01 ends in ff.
    appendHexByte ((uint8_t) -sum);
    text += "\r\n";
}

void IntelHexWriter::appendHexByte (uint8_t value)
{
    static const char digits[] = "0123456789abcdef";
    text += digits[value >> 4];
    text += digits[value & 0x0f];
}
