#include "firmware/HexFile.h"

#include <BinaryData.h>

namespace
{
int hexDigitValue (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c);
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
        stream->readNextLine();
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

    currentLine = stream->readNextLine();

    if (! currentLine.startsWith (":"))
        return 0;

    const auto byteCount = lineToBytes (dest);

    if (byteCount < 0)
        return 0;

    ++linesRead;
    return (uint16_t) byteCount;
}

int HexFile::lineToBytes (uint8_t* dest)
{
    if (currentLine.isEmpty())
        return -1;

    // Everything is checked before the first byte is written, so that a line
    // that is no record leaves the caller's buffer as it was.
    const auto digits = currentLine.getCharPointer() + 1;
    const auto digitCount = currentLine.length() - 1;
    const auto byteCount = digitCount / 2;

    if (byteCount > maxRecordBytes)
        return -1;

    for (auto p = digits; ! p.isEmpty(); ++p)
        if (hexDigitValue (*p) < 0)
            return -1;

    auto p = digits;

    for (int i = 0; i < byteCount; ++i)
    {
        const auto high = hexDigitValue (p.getAndAdvance());
        const auto low = hexDigitValue (p.getAndAdvance());
        dest[i] = (uint8_t) ((high << 4) | low);
    }

    return byteCount;
}

bool HexFile::isAtEnd() const
{
    return stream == nullptr || stream->isExhausted();
}
