/*
 * Checks the firmware image against two outside authorities. One test cuts the committed HEX file
 * into two regions, has objcopy turn each into raw bytes, and compares those with the embedded
 * image as HexFile decodes it, so a wrong address or byte in the reader shows up as a difference.
 * The other runs the image generator, when the build has one, and compares its output with the
 * committed file byte for byte. Both leave their files in the test output directory.
 */
#include "ParsedHexImage.h"
#include "firmware/HexFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <map>
#include <sstream>

namespace
{
using MemoryImage = std::map<uint32_t, uint8_t>;

std::string readWholeFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

const juce::File testOutputDir { QUELLON_TEST_OUTPUT_DIR };
const juce::File committedImage { QUELLON_FIRMWARE_IMAGE_PATH };

/** The embedded image as the program reads it, placed at its linear addresses. */
MemoryImage decodeEmbeddedImage()
{
    HexFile reader;
    reader.open();
    reader.resetFilePointer();

    MemoryImage memory;
    uint8_t record[HexFile::maxRecordBytes];
    uint32_t upperAddress = 0;

    // A return of 0 means the end of the image but also a line the reader refuses, so a bad line
    // cuts the map short and the comparison with objcopy fails.
    while (reader.readRecord (record) > 0)
    {
        const auto type = record[3];
        const auto offset = (uint32_t) ((record[1] << 8) | record[2]);

        // An address record holds the upper 16 bits for the data records after it: 0x1D01 with
        // offset 0x0180 gives 0x1D010180. The offset is added as a number, so a record at
        // 0x1D06FFFC carries on into 0x1D070000.
        if (type == 0x04)
            upperAddress = (uint32_t) ((record[4] << 8) | record[5]);
        else if (type == 0x00)
            for (uint32_t i = 0; i < record[0]; ++i)
                memory[(upperAddress << 16) + offset + i] = record[4 + i];
    }

    return memory;
}

/** The bytes of [first, last], with zeros where the image leaves a gap, as objcopy fills them. */
std::string flatten (const MemoryImage& memory, uint32_t first, uint32_t last)
{
    std::string bytes (last - first + 1, '\0');

    for (auto it = memory.lower_bound (first); it != memory.end() && it->first <= last; ++it)
        bytes[it->first - first] = (char) it->second;

    return bytes;
}

bool runObjcopyToBinary (const juce::File& hexFile, const juce::File& binaryFile)
{
    juce::ChildProcess objcopy;
    const juce::StringArray command { QUELLON_OBJCOPY_PATH, "-I", "ihex", "-O", "binary", hexFile.getFullPathName(), binaryFile.getFullPathName() };

    return objcopy.start (command) && objcopy.waitForProcessToFinish (60000) && objcopy.getExitCode() == 0;
}

/** A stretch of the image's lines that objcopy decodes on its own: the configuration
    words lie some 46 MB above the code, too far apart for one binary file. */
struct Region
{
    const char* name;
    int firstLine, lastLine;
    uint32_t firstAddress, lastAddress;
};

class ObjcopyDecode : public testing::TestWithParam<Region>
{
};

TEST_P (ObjcopyDecode, agreesWithTheProgramsOwnReading)
{
    const auto& region = GetParam();
    const ParsedHexImage image (readWholeFile (committedImage));
    const auto& lines = image.getLines();

    std::string excerpt;
    for (auto n = region.firstLine; n <= region.lastLine; ++n)
        excerpt += lines[(size_t) n - 1] + "\r\n";
    // Both regions stop before the image's last line, so its end-of-file record is added to make
    // the excerpt a complete HEX file.
    excerpt += lines.back() + "\r\n";

    const auto hexFile = testOutputDir.getChildFile (juce::String (region.name) + ".hex");
    const auto binaryFile = hexFile.withFileExtension ("bin");
    ASSERT_TRUE (hexFile.replaceWithData (excerpt.data(), excerpt.size()));
    // A binary left by an earlier run must not pass for this one's result.
    binaryFile.deleteFile();

    ASSERT_TRUE (runObjcopyToBinary (hexFile, binaryFile));

    const auto theirs = readWholeFile (binaryFile);
    const auto ours = flatten (decodeEmbeddedImage(), region.firstAddress, region.lastAddress);
    EXPECT_EQ (theirs.size(), ours.size());
    // Compared as a bool so that a failure does not print hundreds of kilobytes.
    EXPECT_TRUE (theirs == ours) << "objcopy and the reader decode different bytes";
}

// Each region starts at an address record, since objcopy sees nothing of the lines before it. The
// code spans 0x1D0785C7 - 0x1D010180 + 1 = 427080 bytes, gaps included.
INSTANTIATE_TEST_SUITE_P (Regions,
                          ObjcopyDecode,
                          testing::Values (Region { "ConfigurationWords", 1, 12, 0x1FC02FF0, 0x1FC02FFF },
                                           Region { "Code", 13, 26771, 0x1D010180, 0x1D0785C7 }),
                          [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (FirmwareImageGenerator, reproducesTheCommittedImage)
{
#ifdef QUELLON_FIRMWARE_IMAGE_GENERATOR
    const auto generated = testOutputDir.getChildFile ("generated_vt_quell_v053.hex");
    generated.deleteFile();

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { QUELLON_FIRMWARE_IMAGE_GENERATOR, generated.getFullPathName() }));
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    EXPECT_TRUE (readWholeFile (generated) == readWholeFile (committedImage)) << "regenerate the image: cmake --build <dir> --target regenerate_firmware_image";
#else
    GTEST_SKIP() << "the generator is not part of this build";
#endif
}
} // namespace
