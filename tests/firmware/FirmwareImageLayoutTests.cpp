#include "ParsedHexImage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace
{
constexpr uint8_t dataType = 0x00, endOfFileType = 0x01, addressType = 0x04;

std::string readWholeFile (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool isData (const HexRecord& r) { return r.type == dataType; }
bool isAddress (const HexRecord& r) { return r.type == addressType; }
// Needs a record with two data bytes, high byte first: 1D 01 gives 0x1D01. Callers check the type
// beforehand.
uint16_t upperAddressOf (const HexRecord& r) { return (uint16_t) ((r.data[0] << 8) | r.data[1]); }
bool setsNonZeroUpperAddress (const HexRecord& r) { return isAddress (r) && upperAddressOf (r) != 0; }
// The address just past the record, so 16 bytes at 0x1D011000 end at 0x1D011010, where a following
// record would continue.
uint32_t endOf (const HexRecord& r) { return r.address + (uint32_t) r.data.size(); }

/** The committed image, read once for all tests of this file. */
class FirmwareImageFile : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        text = readWholeFile (QUELLON_FIRMWARE_IMAGE_PATH);
        image = std::make_unique<ParsedHexImage> (text);
    }

    static void TearDownTestSuite() { image.reset(); }

    /** Records by line number, from 1; every line of the image is one. */
    const HexRecord& line (int number) const { return image->getRecords().at ((size_t) number - 1); }

    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next line.
    // It also keeps upperAddressOf from reading the data of a record of another type.
    void expectAddressRecord (int lineNumber, uint16_t upperAddress) const
    {
        SCOPED_TRACE ("line " + std::to_string (lineNumber));
        const auto& r = line (lineNumber);
        ASSERT_TRUE (isAddress (r));
        EXPECT_EQ (upperAddressOf (r), upperAddress);
    }

    void expectDataRecord (int lineNumber, uint32_t address, size_t size) const
    {
        SCOPED_TRACE ("line " + std::to_string (lineNumber));
        const auto& r = line (lineNumber);
        ASSERT_TRUE (isData (r));
        EXPECT_EQ (r.address, address);
        EXPECT_EQ (r.data.size(), size);
    }

    /** A group: the address record for 0x0000, the one for the real upper address, one data record. */
    void expectSingleRecordGroup (int firstLine, uint32_t address, size_t size) const
    {
        expectAddressRecord (firstLine, 0x0000);
        expectAddressRecord (firstLine + 1, (uint16_t) (address >> 16));
        expectDataRecord (firstLine + 2, address, size);
    }

    static inline std::string text;
    static inline std::unique_ptr<ParsedHexImage> image;
};

constexpr int bodyFirstLine = 185, bodyLastLine = 26768;

TEST_F (FirmwareImageFile, isCrLfTextOfLowerCaseRecordLines)
{
    // The size follows from the record counts: with CR LF, a 16-byte data record takes 45
    // characters, an address record 17 and the end-of-file record 13.
    EXPECT_EQ (text.size(), 1195188u);
    EXPECT_EQ (image->getLines().size(), 26772u);
    EXPECT_TRUE (image->everyLineEndsWithCrLf());
    EXPECT_EQ (image->malformedLineNumbers(), std::vector<int> {});
    // ParsedHexImage leaves out lines it cannot decode. Equal counts prove that none is missing,
    // so line (n) really is line n.
    EXPECT_EQ (image->getRecords().size(), image->getLines().size());
    EXPECT_EQ (image->getLines().back(), ":00000001ff");
}

TEST_F (FirmwareImageFile, hasTheRecordFigures)
{
    std::map<uint8_t, int> recordsByType;
    std::map<size_t, int> dataRecordsBySize;
    std::map<uint8_t, std::set<size_t>> lineLengthsByType;
    size_t dataBytes = 0;

    for (const auto& r : image->getRecords())
    {
        EXPECT_TRUE (r.checksumValid) << "line " << r.lineNumber;
        ++recordsByType[r.type];
        lineLengthsByType[r.type].insert (image->getLines()[(size_t) r.lineNumber - 1].size());

        if (isData (r))
        {
            ++dataRecordsBySize[r.data.size()];
            dataBytes += r.data.size();
        }

        if (isAddress (r))
        {
            EXPECT_TRUE (r.offset == 0 && r.data.size() == 2) << "line " << r.lineNumber;
        }
    }

    EXPECT_EQ (recordsByType, (std::map<uint8_t, int> { { dataType, 26495 }, { endOfFileType, 1 }, { addressType, 276 } }));
    EXPECT_EQ (dataRecordsBySize, (std::map<size_t, int> { { 4, 18 }, { 8, 74 }, { 12, 22 }, { 16, 26381 } }));
    // 18 * 4 + 74 * 8 + 22 * 12 + 26381 * 16 = 423024.
    EXPECT_EQ (dataBytes, 423024u);
    // A colon and two digits for each of 7 bytes: count, two of offset, type, two of data,
    // checksum.
    EXPECT_EQ (lineLengthsByType[addressType], std::set<size_t> { 15 });
    EXPECT_EQ (lineLengthsByType[endOfFileType], std::set<size_t> { 11 });
    EXPECT_EQ (image->getRecords().back().type, endOfFileType);
    // Two records go into a command, rounded up so that an odd last record would still get its
    // own.
    EXPECT_EQ ((image->getLines().size() + 1) / 2, 13386u) << "program commands";
}

TEST_F (FirmwareImageFile, everyDataAddressIsWordAlignedAndTheKnownNumberOfSixteenByteRecordsIsNotSixteenAligned)
{
    int notSixteenAligned = 0;

    for (const auto& r : image->getRecords())
    {
        if (! isData (r))
            continue;

        EXPECT_EQ (r.address % 4, 0u) << "line " << r.lineNumber;
        notSixteenAligned += (r.data.size() == 16 && r.address % 16 != 0) ? 1 : 0;
    }

    EXPECT_EQ (notSixteenAligned, 5167);
}

TEST_F (FirmwareImageFile, coversExactlyTheKnownAddressRanges)
{
    const std::vector<AddressRange> expected = []
    {
        std::vector<AddressRange> ranges { { 0x1D010180, 0x1D01018F } };
        // 46 stretches of 8 bytes, one every 32 bytes. The 24 bytes between them keep them from
        // merging, and the last starts at 0x1D0107A0.
        for (uint32_t k = 0; k < 46; ++k)
            ranges.push_back ({ 0x1D010200 + 32 * k, 0x1D010207 + 32 * k });
        ranges.insert (ranges.end(), { { 0x1D011000, 0x1D01119B }, { 0x1D011380, 0x1D01138F }, { 0x1D011490, 0x1D077703 }, { 0x1D077708, 0x1D0785C7 }, { 0x1FC02FF0, 0x1FC02FFF } });
        return ranges;
    }();

    const auto merged = image->mergedDataRanges();
    EXPECT_EQ (merged, expected);

    size_t coveredBytes = 0;
    for (const auto& range : merged)
        coveredBytes += range.last - range.first + 1;
    EXPECT_EQ (coveredBytes, 423024u) << "as many bytes covered as written: no two records overlap";
}

TEST_F (FirmwareImageFile, startsWithTheConfigurationWordsThenTheCodeOutOfOrder)
{
    for (int k = 0; k < 4; ++k)
        expectSingleRecordGroup (1 + 3 * k, 0x1FC02FF0 + 4 * (uint32_t) k, 4);

    expectAddressRecord (13, 0x0000);
    expectAddressRecord (14, 0x1D01);
    // Each record continues where the one before it ended: 25 records of 16 bytes and one of 12
    // make 412 (0x19C) bytes, which gives the end 0x1D01119C.
    for (int lineNumber = 15; lineNumber <= 40; ++lineNumber)
        expectDataRecord (lineNumber, lineNumber == 15 ? 0x1D011000 : endOf (line (lineNumber - 1)), lineNumber == 40 ? 12 : 16);
    EXPECT_EQ (endOf (line (40)), 0x1D01119Cu);

    expectSingleRecordGroup (41, 0x1D011380, 16);
    expectSingleRecordGroup (44, 0x1D010180, 16);

    for (int k = 0; k < 46; ++k)
        expectSingleRecordGroup (47 + 3 * k, 0x1D010200 + 32 * (uint32_t) k, 8);
}

TEST_F (FirmwareImageFile, endsWithTheLateWordThenTheEndOfFileRecord)
{
    // This word lies inside the range from 0x1D011490 to 0x1D077703. The body leaves these four
    // bytes out, and only this record closes the gap.
    expectSingleRecordGroup (26769, 0x1D0726B4, 4);
    EXPECT_EQ (line (26772).type, endOfFileType);
}

TEST_F (FirmwareImageFile, bodyRunsAscendStartingWithAPairOrASingleAddressRecordAtABoundary)
{
    int pairStarts = 0;
    std::vector<uint16_t> singleUpperAddresses;
    uint32_t previousEnd = 0;

    for (int n = bodyFirstLine; n <= bodyLastLine; ++n)
    {
        const auto& r = line (n);

        if (isData (r))
        {
            EXPECT_GE (r.address, previousEnd) << "line " << n;
            previousEnd = endOf (r);
        }
        else if (isAddress (r) && upperAddressOf (r) == 0)
        {
            // A pair may jump forward to any address, so only the second record's type is checked
            // here. Both lines are used up at once, or the second would be taken for a single
            // address record.
            ++pairStarts;
            EXPECT_TRUE (setsNonZeroUpperAddress (line (n + 1))) << "line " << n;
            ++n;
        }
        else
        {
            ASSERT_TRUE (isAddress (r)) << "line " << n;
            singleUpperAddresses.push_back (upperAddressOf (r));
            // The run's last record ends at or past the 64 KB boundary, so the upper half of its
            // end is the new upper address: 0x1D06FFFC + 16 = 0x1D07000C gives 0x1D07.
            EXPECT_EQ (endOf (line (n - 1)) >> 16, upperAddressOf (r)) << "a single address record continues a run at line " << n;
            EXPECT_EQ (line (n + 1).address, endOf (line (n - 1))) << "line " << n;
        }
    }

    // With 53 pairs before the body, 81 in it and one after it, 135 pairs and 6 single records
    // make the 276 address records.
    EXPECT_EQ (pairStarts, 81);
    EXPECT_EQ (singleUpperAddresses, (std::vector<uint16_t> { 0x1D02, 0x1D03, 0x1D04, 0x1D05, 0x1D06, 0x1D07 }));
    EXPECT_EQ (line (bodyFirstLine + 2).address, 0x1D011490u);
    EXPECT_EQ (endOf (line (bodyLastLine)), 0x1D0785C8u);
}

TEST_F (FirmwareImageFile, onlyOneRecordCrossesA64KBoundary)
{
    std::vector<int> crossingLines;

    // Compares the first byte with the last one, not with the end: a record that stops exactly at
    // a boundary does not cross it.
    for (const auto& r : image->getRecords())
        if (isData (r) && (r.address >> 16) != ((endOf (r) - 1) >> 16))
            crossingLines.push_back (r.lineNumber);

    ASSERT_EQ (crossingLines.size(), 1u);
    const auto crossing = crossingLines.front();
    expectDataRecord (crossing, 0x1D06FFFC, 16);
    expectAddressRecord (crossing + 1, 0x1D07);
    // The crossing record has already filled the first 12 bytes beyond the boundary, so the data
    // resumes at 0x1D07000C.
    expectDataRecord (crossing + 2, 0x1D07000C, 16);
}

TEST_F (FirmwareImageFile, noCommandPairsADataRecordWithANonZeroAddressRecordAfterIt)
{
    // A resent command would otherwise write its data again 64 KB further on.
    for (int first = 1; first < (int) image->getRecords().size(); first += 2)
        EXPECT_FALSE (isData (line (first)) && setsNonZeroUpperAddress (line (first + 1))) << "lines " << first << " and " << first + 1;
}

// On an odd line the address record opens a command, and the data record before it closes the
// previous one, so the two never share a command.
TEST_F (FirmwareImageFile, singleAddressRecordsStandOnOddLines)
{
    int singles = 0;

    for (int n = 2; n <= (int) image->getRecords().size(); ++n)
    {
        if (setsNonZeroUpperAddress (line (n)) && isData (line (n - 1)))
        {
            ++singles;
            EXPECT_EQ (n % 2, 1) << "line " << n;
        }
    }

    EXPECT_EQ (singles, 6);
}
} // namespace
