/*
 * Turns HEX text into the lines and records that the layout and cross-check tests compare against.
 * The constructor splits the text first and then decodes the lines, carrying the upper address
 * from record to record so that each gets a full linear address. Malformed lines are kept as lines
 * but yield no record; malformedLineNumbers reports them.
 */
#include "ParsedHexImage.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace
{
// Upper-case digits give -1 as well, which is what makes the line check strict about case.
int lowerCaseHexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    return -1;
}
} // namespace

ParsedHexImage::ParsedHexImage (const std::string& text)
{
    splitLines (text);
    decodeRecords();
}

void ParsedHexImage::splitLines (const std::string& text)
{
    size_t start = 0;

    while (start < text.size())
    {
        const auto end = text.find_first_of ("\r\n", start);

        // Text after the last line ending still counts as a line, but clears the CR LF flag. Text
        // that ends with a line ending gets no extra empty line.
        if (end == std::string::npos)
        {
            lines.push_back (text.substr (start));
            crLfEverywhere = false;
            return;
        }

        lines.push_back (text.substr (start, end - start));

        if (text.compare (end, 2, "\r\n") != 0)
        {
            crLfEverywhere = false;
            start = end + 1;
        }
        else
        {
            start = end + 2;
        }
    }
}

void ParsedHexImage::decodeRecords()
{
    uint32_t upperAddress = 0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The shortest record has 5 bytes: a colon and 10 digits, as in ":00000001ff". Anything
        // shorter would lack the header or checksum bytes read below.
        if (! isLowerCaseHexRecordLine (lines[i]) || lines[i].size() < 11)
            continue;

        const auto bytes = bytesFromHex (lines[i].substr (1));

        HexRecord record;
        record.lineNumber = (int) i + 1;
        record.offset = (uint16_t) ((bytes[1] << 8) | bytes[2]);
        record.type = bytes[3];
        // The data is whatever lies between the 4 header bytes and the checksum; the count byte is
        // only compared with it afterwards.
        record.data.assign (bytes.begin() + 4, bytes.end() - 1);
        // All bytes, checksum included, must add up to a multiple of 256: 02 + 00 + 00 + 04 + 00 +
        // 00 + fa = 0x100.
        record.checksumValid = bytes[0] == record.data.size()
                               && (std::accumulate (bytes.begin(), bytes.end(), 0) & 0xff) == 0;

        if (record.type == 0x04 && record.data.size() == 2)
            upperAddress = (uint32_t) ((record.data[0] << 8) | record.data[1]);

        record.address = (upperAddress << 16) + record.offset;
        records.push_back (std::move (record));
    }
}

std::vector<int> ParsedHexImage::malformedLineNumbers() const
{
    std::vector<int> result;

    for (size_t i = 0; i < lines.size(); ++i)
        if (! isLowerCaseHexRecordLine (lines[i]))
            result.push_back ((int) i + 1);

    return result;
}

std::vector<AddressRange> ParsedHexImage::mergedDataRanges() const
{
    std::vector<AddressRange> ranges;

    for (const auto& r : records)
        if (r.type == 0x00 && ! r.data.empty())
            ranges.push_back ({ r.address, r.address + (uint32_t) r.data.size() - 1 });

    std::sort (ranges.begin(), ranges.end(), [] (auto& a, auto& b)
               { return a.first < b.first; });

    std::vector<AddressRange> merged;

    for (const auto& range : ranges)
    {
        // Sorted by start, a range can only touch or overlap the last merged one. The + 1 joins
        // neighbours: a range ending at 0x1D01100F takes in one starting at 0x1D011010.
        if (! merged.empty() && range.first <= merged.back().last + 1)
            merged.back().last = std::max (merged.back().last, range.last);
        else
            merged.push_back (range);
    }

    return merged;
}

bool ParsedHexImage::isLowerCaseHexRecordLine (const std::string& line)
{
    return line.size() >= 3 && line[0] == ':' && line.size() % 2 == 1
           && std::all_of (line.begin() + 1, line.end(), [] (char c)
                           { return lowerCaseHexValue (c) >= 0; });
}

// Accepts both cases and drops an odd last digit. The digits are not checked, so callers must pass
// valid ones.
std::vector<uint8_t> ParsedHexImage::bytesFromHex (const std::string& digits)
{
    std::vector<uint8_t> bytes;

    for (size_t i = 0; i + 1 < digits.size(); i += 2)
    {
        const auto high = lowerCaseHexValue ((char) std::tolower (digits[i]));
        const auto low = lowerCaseHexValue ((char) std::tolower (digits[i + 1]));
        bytes.push_back ((uint8_t) ((high << 4) | low));
    }

    return bytes;
}
