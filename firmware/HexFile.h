#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/** Reads an Intel HEX image line by line and turns each record line into the
    bytes of its record (count, address, type, data, checksum), without looking
    at what the record says: the device's bootloader checks it.

    The image is read in place and never copied, so it must outlive the reader.
    The reader is used from one thread at a time.
*/
class HexFile
{
public:
    HexFile() = default;
    HexFile (const HexFile&) = delete;
    HexFile& operator= (const HexFile&) = delete;

    /** Opens the firmware image embedded in the program and counts its lines. */
    bool open();

    /** Opens any image in memory and counts its lines; the data is not copied. */
    bool open (const void* imageData, size_t imageSize);

    /** Goes back to the first line. False when nothing has been opened. */
    bool resetFilePointer();

    /** Reads the next line into dest, which must hold maxRecordBytes.

        Returns the number of bytes written, or 0 when the image is exhausted or
        the line is no record: a line without a leading colon, a character that
        is not a hexadecimal digit, or more bytes than a record can have.
    */
    uint16_t readRecord (uint8_t* dest);

    /** Converts the digit pairs after the colon of the line last read into dest.

        An odd last digit is dropped. Returns the number of bytes written, or -1
        (writing nothing) when the line is no record.
    */
    int lineToBytes (uint8_t* dest);

    /** True when every byte of the image has been read, or nothing is open. */
    bool isAtEnd() const;

    uint32_t getLineCount() const noexcept { return lineCount; }
    uint32_t getLinesRead() const noexcept { return linesRead; }

    /** 255 data bytes plus count, address, type and checksum. */
    static constexpr int maxRecordBytes = 260;

private:
    /** Moves past the next line; returns its bytes, without its ending, where they lie. */
    std::string_view takeNextLine();

    std::optional<std::string_view> image; // nothing until one is opened
    size_t position = 0;
    uint32_t lineCount = 0;
    uint32_t linesRead = 0;

    // Kept per reader rather than program-wide: there is one reader, and a member
    // cannot be disturbed by anything else. Bytes, not text: the image is read as it is.
    std::string currentLine;
};
