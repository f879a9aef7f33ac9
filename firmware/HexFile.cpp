#include "firmware/HexFile.h"

#include <BinaryData.h>

namespace
{
/** Intel HEX is ASCII: any other byte is no digit, whatever a text decoder would make of it. */
int asciiHexDigitValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}
} // namespace

HexFile::HexFile() = default;

HexFile::~HexFile() = default;

bool HexFile::open()
{
    return open (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize);
}

bool HexFile::open (const void* imageData, size_t imageSize)
{
    stream.reset();
    stream = std::make_unique<juce::MemoryInputStream> (imageData, imageSize, false);

    lineCount = 0;

    while (! stream->isExhausted())
    {
        readNextLine();
        ++lineCount;
    }

    return true;
}

bool HexFile::resetFilePointer()
{
    if (stream == nullptr)
        return false;

    linesRead = 0;
    return stream->setPosition (0);
}

uint16_t HexFile::readRecord (uint8_t* dest)
{
    if (isAtEnd())
        return 0;

    currentLine = readNextLine();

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

std::string HexFile::readNextLine()
{
    // The bytes as they are, up to LF, CR or CR LF; a zero byte ends a line too, as it ends
    // the lines JUCE's text streams read.
    std::string line;

    for (;;)
    {
        const auto c = stream->readByte(); // 0 once the image is exhausted

        if (c == 0 || c == '\n')
            break;

        if (c == '\r')
        {
            const auto position = stream->getPosition();

            if (stream->readByte() != '\n')
                stream->setPosition (position);

            break;
        }

        line.push_back (c);
    }

    return line;
}

bool HexFile::isAtEnd() const
{
    return stream == nullptr || stream->isExhausted();
}
