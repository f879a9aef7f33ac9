#include "firmware/HexFile.h"

#include <BinaryData.h>
#include <array>

namespace
{
/** The value of each byte as an ASCII hex digit, or -1. Intel HEX is ASCII: any other byte is
    no digit, whatever a text decoder would make of it. A table, as every byte of the image
    passes through here once per update. */
constexpr std::array<int8_t, 256> makeHexDigitValues()
{
    std::array<int8_t, 256> values {};

    for (int c = 0; c < 256; ++c)
        values[(size_t) c] = (int8_t) (c >= '0' && c <= '9'   ? c - '0'
                                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                              : -1);

    return values;
}

constexpr auto hexDigitValues = makeHexDigitValues();

int asciiHexDigitValue (char c)
{
    return hexDigitValues[(uint8_t) c];
}
} // namespace

bool HexFile::open()
{
    return open (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize);
}

bool HexFile::open (const void* imageData, size_t imageSize)
{
    image = std::string_view (static_cast<const char*> (imageData), imageSize);
    position = 0;
    lineCount = 0;

    while (! isAtEnd())
    {
        takeNextLine();
        ++lineCount;
    }

    return true;
}

bool HexFile::resetFilePointer()
{
    if (! image.has_value())
        return false;

    linesRead = 0;
    position = 0;
    return true;
}

uint16_t HexFile::readRecord (uint8_t* dest)
{
    if (isAtEnd())
        return 0;

    currentLine = takeNextLine();

    if (currentLine.empty() || currentLine.front() != ':')
        return 0;

    const auto byteCount = lineToBytes (dest);

    if (byteCount < 0)
        return 0;

    ++linesRead;
    return (uint16_t) byteCount;
}

int HexFile::lineToBytes (uint8_t* dest)
{
    if (currentLine.empty())
        return -1;

    // Everything is checked before the first byte is written, so that a line
    // that is no record leaves the caller's buffer as it was.
    const auto digitCount = currentLine.size() - 1;
    const auto byteCount = (int) (digitCount / 2);

    if (digitCount / 2 > (size_t) maxRecordBytes)
        return -1;

    for (size_t i = 1; i < currentLine.size(); ++i)
        if (asciiHexDigitValue (currentLine[i]) < 0)
            return -1;

    for (int i = 0; i < byteCount; ++i)
    {
        const auto high = asciiHexDigitValue (currentLine[(size_t) (1 + 2 * i)]);
        const auto low = asciiHexDigitValue (currentLine[(size_t) (2 + 2 * i)]);
        dest[i] = (uint8_t) ((high << 4) | low);
    }

    return byteCount;
}

std::string_view HexFile::takeNextLine()
{
    // The bytes as they are, up to LF, CR or CR LF; a zero byte ends a line too, as it ends the
    // lines of a text stream. The image is in memory: it is scanned in place.
    const auto& data = *image;
    const auto start = position;
    auto end = start;

    while (end < data.size() && data[end] != '\n' && data[end] != '\r' && data[end] != 0)
        ++end;

    position = end;

    if (position < data.size())
        position += (data[position] == '\r' && position + 1 < data.size() && data[position + 1] == '\n') ? 2 : 1;

    return data.substr (start, end - start);
}

bool HexFile::isAtEnd() const
{
    return ! image.has_value() || position >= image->size();
}
