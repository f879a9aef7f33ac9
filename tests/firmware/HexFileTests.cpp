/*
 * Tests the program's HEX reader on small hand-made images and on the embedded one. A reader is
 * opened, rewound with resetFilePointer and then read line by line; open alone leaves it at the
 * end. Each table case lists what every line should give, and readAll gathers the results while a
 * guarded buffer catches writes beyond the returned length. The remaining tests cover a reader
 * that was never opened, a second open, and a full pass over the embedded image.
 */
#include "ParsedHexImage.h"
#include "firmware/HexFile.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace
{
constexpr uint8_t guardByte = 0xa5;
constexpr size_t guardSize = 64;

/** A record buffer with a guard region behind it that the reader must never touch. */
struct GuardedBuffer
{
    std::array<uint8_t, HexFile::maxRecordBytes + guardSize> bytes;

    GuardedBuffer() { bytes.fill (guardByte); }

    uint8_t* data() { return bytes.data(); }

    // With the number of bytes returned as index, this covers the unused rest of the record area
    // as well as the guard: after a 6-byte record, everything from byte 6 on must still hold the
    // fill value.
    bool untouchedFrom (size_t index) const
    {
        return std::all_of (bytes.begin() + (std::ptrdiff_t) index, bytes.end(), [] (uint8_t b)
                            { return b == guardByte; });
    }

    std::vector<uint8_t> first (size_t count) const { return { bytes.begin(), bytes.begin() + (std::ptrdiff_t) count }; }
};

/** What one readRecord call gave: the bytes, or no record while the image was not yet at its end. */
struct ReadResult
{
    // An empty vector alone is ambiguous, because both a lone colon and a refused line return 0
    // bytes; wasRecord tells them apart.
    std::vector<uint8_t> bytes;
    bool wasRecord = true;

    bool operator== (const ReadResult& other) const { return bytes == other.bytes && wasRecord == other.wasRecord; }
};

// GoogleTest prints mismatching results through this operator. Each byte switches back to decimal,
// so later numbers on the stream are not shown in hex.
std::ostream& operator<< (std::ostream& os, const ReadResult& r)
{
    if (! r.wasRecord)
        return os << "no record";

    os << r.bytes.size() << " bytes:";
    for (auto b : r.bytes)
        os << ' ' << std::hex << (int) b << std::dec;
    return os;
}

// Takes the digits without the colon; the checksum counts as a byte, so "0100000001fe" gives six.
ReadResult record (const std::string& hexDigits) { return { ParsedHexImage::bytesFromHex (hexDigits), true }; }
const ReadResult noRecord { {}, false };

/** Reads every line of an open, rewound reader, checking the guard after each call. */
std::vector<ReadResult> readAll (HexFile& reader)
{
    std::vector<ReadResult> results;

    // Loops on isAtEnd, not on a return of 0, since a refused line also returns 0 and the lines
    // after it must still be read.
    while (! reader.isAtEnd())
    {
        // A fresh buffer for each line, so that bytes of an earlier record cannot disturb the
        // guard check.
        GuardedBuffer buffer;
        const auto linesBefore = reader.getLinesRead();
        const auto n = reader.readRecord (buffer.data());

        EXPECT_TRUE (buffer.untouchedFrom (n)) << "written beyond the " << n << " bytes returned";

        // A lone colon is a record of no bytes: only the line counter tells it from no record.
        const auto wasRecord = reader.getLinesRead() > linesBefore;
        results.push_back (wasRecord ? ReadResult { buffer.first (n), true } : noRecord);
    }

    return results;
}

struct ReaderCase
{
    const char* name;
    std::string image;
    std::vector<ReadResult> expected;
    // Counts refused lines too, unlike getLinesRead: the EmptyLine case has 2 lines but 1 record
    // read.
    uint32_t lineCount;
};

// The length is given in bytes, two digits each, so maxRecordBytes is the longest line accepted
// and one more is refused.
std::string overLongLine (int pairs) { return ":" + std::string ((size_t) pairs * 2, '0'); }

std::vector<ReadResult> zeros (int count) { return { ReadResult { std::vector<uint8_t> ((size_t) count, 0), true } }; }

// CR LF counts as one ending, otherwise each such line would be followed by an empty one. The
// zero-filled longest record is accepted although its count byte is 0, so the reader is not
// expected to hold a line to its count. Two literals need care: the one with a zero byte passes
// its length, 11 + 1 + 11 = 23, as it would otherwise end at the zero, and the fuzzed one is split
// because "02" would be read as part of the \xb9 escape.
const std::vector<ReaderCase> readerCases {
    { "LfEndings", ":0100000001fe\n:00000001ff\n", { record ("0100000001fe"), record ("00000001ff") }, 2 },
    { "CrEndings", ":0100000001fe\r:00000001ff\r", { record ("0100000001fe"), record ("00000001ff") }, 2 },
    { "CrLfEndings", ":0100000001fe\r\n:00000001ff\r\n", { record ("0100000001fe"), record ("00000001ff") }, 2 },
    { "LastLineWithoutEnding", ":0100000001fe\r\n:00000001ff", { record ("0100000001fe"), record ("00000001ff") }, 2 },
    { "OddDigitDropped", ":0100000001fe7\r\n", { record ("0100000001fe") }, 1 },
    { "UpperCaseDigits", ":020000041FC01B\r\n", { record ("020000041fc01b") }, 1 },
    { "MixedCaseDigits", ":020000041fC01b\r\n", { record ("020000041fc01b") }, 1 },
    { "ColonAloneIsAnEmptyRecord", ":\r\n:00000001ff\r\n", { record (""), record ("00000001ff") }, 2 },
    { "PairOfLetters", ":zz\r\n", { noRecord }, 1 },
    { "PrefixedPair", ":0x\r\n", { noRecord }, 1 },
    { "SpaceInPair", ": 1\r\n", { noRecord }, 1 },
    { "SignInPair", ":+1\r\n", { noRecord }, 1 },
    { "BadPairAfterGoodOnes", ":0100000001fg\r\n", { noRecord }, 1 },
    { "BadOddDigit", ":0100000001fe \r\n", { noRecord }, 1 },
    { "NonAsciiCharacter", ":01\xc3\xa9\r\n", { noRecord }, 1 },
    // Found by fuzzing: bytes that are no valid UTF-8 once passed a check that walked text.
    { "NonAsciiBytesBetweenDigits", std::string (":02000041fc0\xb9\xc0\xb9\xf0\xb9\x1e\xb9\xb9"
                                                 "02"),
      { noRecord },
      1 },
    { "ZeroByteEndsALine", std::string (":00000001ff\0:00000001ff", 23), { record ("00000001ff"), record ("00000001ff") }, 2 },
    { "LineWithoutColon", "0100000001fe\r\n:00000001ff\r\n", { noRecord, record ("00000001ff") }, 2 },
    { "EmptyLine", "\r\n:00000001ff\r\n", { noRecord, record ("00000001ff") }, 2 },
    { "LongestRecord", overLongLine (HexFile::maxRecordBytes), zeros (HexFile::maxRecordBytes), 1 },
    { "OverLongLine", overLongLine (HexFile::maxRecordBytes + 1), { noRecord }, 1 },
    { "FarTooLongLine", overLongLine (5000), { noRecord }, 1 },
};

class HexFileReaderCases : public testing::TestWithParam<ReaderCase>
{
};

TEST_P (HexFileReaderCases, readsEachLineAsExpected)
{
    const auto& c = GetParam();
    HexFile reader;

    ASSERT_TRUE (reader.open (c.image.data(), c.image.size()));
    EXPECT_EQ (reader.getLineCount(), c.lineCount);
    ASSERT_TRUE (reader.resetFilePointer());

    EXPECT_EQ (readAll (reader), c.expected);

    // Only lines that gave a record advance getLinesRead, so refused ones are left out of the
    // expected number.
    const auto records = (uint32_t) std::count_if (c.expected.begin(), c.expected.end(), [] (auto& r)
                                                   { return r.wasRecord; });
    EXPECT_EQ (reader.getLinesRead(), records);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, HexFileReaderCases, testing::ValuesIn (readerCases), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (HexFile, doesNothingBeforeItIsOpened)
{
    HexFile reader;
    GuardedBuffer buffer;

    EXPECT_FALSE (reader.resetFilePointer());
    EXPECT_EQ (reader.readRecord (buffer.data()), 0);
    EXPECT_EQ (reader.lineToBytes (buffer.data()), -1) << "no line read yet";
    EXPECT_TRUE (reader.isAtEnd());
    EXPECT_TRUE (buffer.untouchedFrom (0));
}

TEST (HexFile, reopeningRecountsButKeepsLinesReadUntilTheRewind)
{
    const std::string twoLines = ":0100000001fe\r\n:00000001ff\r\n";
    const std::string threeLines = twoLines + ":00000001ff\r\n";
    HexFile reader;
    GuardedBuffer buffer;

    reader.open (twoLines.data(), twoLines.size());
    reader.resetFilePointer();
    reader.readRecord (buffer.data());

    // The second open replaces the line count at once, but the one line read from the first image
    // stays counted until resetFilePointer.
    reader.open (threeLines.data(), threeLines.size());
    EXPECT_EQ (reader.getLineCount(), 3u);
    EXPECT_EQ (reader.getLinesRead(), 1u);
    EXPECT_EQ (reader.readRecord (buffer.data()), 0) << "open leaves the reader at the end";

    reader.resetFilePointer();
    EXPECT_EQ (reader.getLinesRead(), 0u);
    EXPECT_EQ (reader.readRecord (buffer.data()), 6);
}

class EmbeddedImage : public testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a reader that
    // did not open.
    void SetUp() override { ASSERT_TRUE (reader.open()); }

    HexFile reader;
    GuardedBuffer buffer;
};

TEST_F (EmbeddedImage, countsItsLinesAndWaitsForTheRewind)
{
    EXPECT_EQ (reader.getLineCount(), 26772u);
    EXPECT_TRUE (reader.isAtEnd());
    EXPECT_EQ (reader.readRecord (buffer.data()), 0);
}

TEST_F (EmbeddedImage, firstRecordIsTheAddressRecordForZero)
{
    ASSERT_TRUE (reader.resetFilePointer());

    ASSERT_EQ (reader.readRecord (buffer.data()), 7);
    EXPECT_EQ (buffer.first (7), (std::vector<uint8_t> { 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0xfa }));
}

TEST_F (EmbeddedImage, readsEveryLineAsOneRecordUpToFullProgress)
{
    ASSERT_TRUE (reader.resetFilePointer());

    uint32_t records = 0, sixteenByteRecords = 0;
    uint16_t n = 0;

    // A refused line would end this loop early too; the record count below rules that out.
    while ((n = reader.readRecord (buffer.data())) > 0)
    {
        ++records;
        // 16 data bytes plus count, two offset bytes, type and checksum make 21.
        sixteenByteRecords += n == 21 ? 1 : 0;
        ASSERT_LE (n, 21) << "line " << records;
    }

    EXPECT_EQ (records, 26772u);
    EXPECT_EQ (sixteenByteRecords, 26381u);
    // The call that returned 0 must have left the buffer alone, so the last record's five bytes
    // are still there.
    EXPECT_EQ (buffer.first (5), (std::vector<uint8_t> { 0x00, 0x00, 0x00, 0x01, 0xff })) << "the end-of-file record was read last";
    EXPECT_TRUE (reader.isAtEnd());
    EXPECT_EQ (reader.getLinesRead(), reader.getLineCount());
    EXPECT_EQ ((double) reader.getLinesRead() / (double) reader.getLineCount(), 1.0);
}
} // namespace
