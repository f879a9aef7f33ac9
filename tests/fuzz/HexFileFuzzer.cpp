// Feeds arbitrary images to the Intel HEX reader and reads every line back.
// The reader must never write beyond the bytes it reports, nor past a
// maxRecordBytes buffer, and must read exactly as many lines as it counted.

#include "firmware/HexFile.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace
{
constexpr uint8_t guardByte = 0xa5;

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    HexFile reader;
    check (reader.open (data, size));
    check (reader.resetFilePointer());

    uint32_t linesSeen = 0;

    while (! reader.isAtEnd())
    {
        std::array<uint8_t, HexFile::maxRecordBytes + 64> buffer;
        buffer.fill (guardByte);

        const auto n = reader.readRecord (buffer.data());
        ++linesSeen;

        check (n <= HexFile::maxRecordBytes);
        check (std::all_of (buffer.begin() + n, buffer.end(), [] (uint8_t b)
                            { return b == guardByte; }));
    }

    check (linesSeen == reader.getLineCount());
    check (reader.getLinesRead() <= reader.getLineCount());
    return 0;
}
