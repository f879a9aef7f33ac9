#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** One record of an Intel HEX text, as the tests see it. */
struct HexRecord
{
    int lineNumber = 0; // from 1
    uint8_t type = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> data;
    bool checksumValid = false;
    uint32_t address = 0; // linear address of a data record's first byte
};

/** A closed range of linear addresses [first, last]. */
struct AddressRange
{
    uint32_t first = 0, last = 0;

    bool operator== (const AddressRange& other) const { return first == other.first && last == other.last; }
};

/** Splits an Intel HEX text into lines and records, strictly: it is the tests'
    own reading of the image, independent of the program's reader. */
class ParsedHexImage
{
public:
    explicit ParsedHexImage (const std::string& text);

    const std::vector<std::string>& getLines() const noexcept { return lines; }
    const std::vector<HexRecord>& getRecords() const noexcept { return records; }

    bool everyLineEndsWithCrLf() const noexcept { return crLfEverywhere; }

    /** Lines that are not a colon followed by an even number of lower-case hex digits. */
    std::vector<int> malformedLineNumbers() const;

    std::vector<AddressRange> mergedDataRanges() const;

    static bool isLowerCaseHexRecordLine (const std::string& line);
    static std::vector<uint8_t> bytesFromHex (const std::string& digits);

private:
    void splitLines (const std::string& text);
    void decodeRecords();

    std::vector<std::string> lines;
    std::vector<HexRecord> records;
    bool crLfEverywhere = true;
};
