/*
 * Composes a firmware image block by block and returns it as Intel HEX text. makeText runs the
 * write methods, each of which hands bytes for fixed addresses to one shared writer, so the call
 * order is the order of the blocks in the text. Fixed pieces are encoded instruction by
 * instruction, while the filler comes from one shared synthesizer. Its generator state runs on
 * from the start-up code into the program sections, so reordering or resizing any of these changes
 * all the code generated after it.
 */
#include "FirmwareImage.h"

#include <iterator>

namespace
{
struct Section
{
    // Physical address and length in bytes. The length must be a multiple of 4, because
    // makeFunctions fills whole words.
    uint32_t start, size;
};

// The program's sections as the linker placed them. Two words stay free: one
// at 0x1D0726B4 that the build stamp fills, and one at 0x1D077704 that
// nothing uses.
constexpr Section programSections[] = {
    { 0x1D011490, 15084 },
    { 0x1D014F7C, 2488 },
    { 0x1D015934, 2568 },
    { 0x1D01633C, 980 },
    { 0x1D016710, 10032 },
    { 0x1D018E40, 2452 },
    { 0x1D0197D4, 1592 },
    { 0x1D019E0C, 2420 },
    { 0x1D01A780, 2384 },
    { 0x1D01B0D0, 4892 },
    { 0x1D01C3EC, 844 },
    { 0x1D01C738, 1112 },
    { 0x1D01CB90, 12880 },
    { 0x1D01FDE0, 8160 },
    { 0x1D021DC0, 4400 },
    { 0x1D022EF0, 20352 },
    { 0x1D027E70, 3536 },
    { 0x1D028C40, 18140 },
    { 0x1D02D31C, 1860 },
    { 0x1D02DA60, 7004 },
    { 0x1D02F5BC, 488 },
    { 0x1D02F7A4, 56 },
    { 0x1D02F7DC, 116 },
    { 0x1D02F850, 160 },
    { 0x1D02F8F0, 13760 },
    { 0x1D032EB0, 3832 },
    { 0x1D033DA8, 1668 },
    { 0x1D03442C, 1984 },
    { 0x1D034BEC, 6900 },
    { 0x1D0366E0, 14032 },
    { 0x1D039DB0, 5176 },
    { 0x1D03B1E8, 904 },
    { 0x1D03B570, 25996 },
    { 0x1D041AFC, 2824 },
    { 0x1D042604, 1340 },
    { 0x1D042B40, 21584 },
    { 0x1D047F90, 9564 },
    { 0x1D04A4EC, 1420 },
    { 0x1D04AA78, 24 },
    { 0x1D04AA90, 16752 },
    { 0x1D04EC00, 432 },
    { 0x1D04EDB0, 2632 },
    { 0x1D04F7F8, 760 },
    { 0x1D04FAF0, 15720 },
    { 0x1D053858, 424 },
    { 0x1D053A00, 1448 },
    { 0x1D053FA8, 1752 },
    { 0x1D054680, 16352 },
    { 0x1D058660, 12012 },
    { 0x1D05B54C, 1144 },
    { 0x1D05B9C4, 3548 },
    { 0x1D05C7A0, 5496 },
    { 0x1D05DD18, 1860 },
    { 0x1D05E45C, 1396 },
    { 0x1D05E9D0, 18896 },
    { 0x1D0633A0, 5228 },
    { 0x1D06480C, 2776 },
    { 0x1D0652E4, 604 },
    { 0x1D065540, 4428 },
    { 0x1D06668C, 1144 },
    { 0x1D066B04, 3340 },
    { 0x1D067810, 27840 },
    { 0x1D06E4D0, 3192 },
    { 0x1D06F148, 1732 },
    { 0x1D06F80C, 308 },
    { 0x1D06F940, 1276 },
    { 0x1D06FE3C, 776 },
    { 0x1D070144, 7608 },
    { 0x1D071EFC, 1976 },
    { 0x1D0726B8, 1984 },
    { 0x1D072E78, 2244 },
    { 0x1D07373C, 492 },
    { 0x1D073928, 8280 },
    { 0x1D075980, 3188 },
    { 0x1D0765F4, 2880 },
    { 0x1D077134, 172 },
    { 0x1D0771E0, 872 },
    { 0x1D077548, 444 },
    { 0x1D077708, 3276 },
    { 0x1D0783D4, 424 },
    { 0x1D07857C, 76 },
};

// Range for the targets of generated calls: the first section's start and the last one's end,
// 0x1D07857C + 76 = 0x1D0785C8. Keep both in step with the table.
constexpr uint32_t programStart = 0x1D011490;
constexpr uint32_t programEnd = 0x1D0785C8;

constexpr uint32_t startupCodeAddress = 0x1D011000;
// Includes the four register set-up instructions. The block ends at 0x1D011000 + 412 = 0x1D01119C,
// below the exception handler.
constexpr uint32_t startupCodeSize = 412;
constexpr uint32_t exceptionHandlerAddress = 0x1D011380;
constexpr uint32_t exceptionVectorAddress = 0x1D010180;
constexpr uint32_t interruptVectorTable = 0x1D010200;
// Each vector fills 8 of its 32 bytes. The 46 slots end at 0x1D0107C0, before the start-up code.
constexpr uint32_t interruptVectorSpacing = 32;
constexpr int interruptVectorCount = 46;
constexpr uint32_t buildStampAddress = 0x1D0726B4;

constexpr uint32_t configurationWordsAddress = 0x1FC02FF0;
constexpr uint32_t configurationWords[] = { 0x3fffffff, 0xfff879d9, 0xff74cedb, 0x7ffffffb }; // DEVCFG3 .. DEVCFG0

constexpr uint32_t synthesizerSeed = 0x51e11053;

uint16_t upperHalf (uint32_t value) { return (uint16_t) (value >> 16); }
uint16_t lowerHalf (uint32_t value) { return (uint16_t) value; }

std::vector<uint8_t> bytesOf (std::initializer_list<uint32_t> words)
{
    return MipsCodeSynthesizer::toLittleEndianBytes (std::vector<uint32_t> (words));
}
} // namespace

FirmwareImage::FirmwareImage()
    : code (synthesizerSeed, programStart, programEnd)
{
}

// Call this once per object: the writer keeps its text and the synthesizer its state, so a second
// call would append a different image after the end-of-file record.
std::string FirmwareImage::makeText()
{
    writeConfigurationWords();
    writeStartupCode();
    writeExceptionHandler();
    writeExceptionVector();
    writeInterruptVectors();
    writeProgramSections();
    writeBuildStamp();
    writer.writeEndOfFile();
    return writer.getText();
}

void FirmwareImage::writeConfigurationWords()
{
    // The toolchain gives each configuration word a section of its own.
    auto address = configurationWordsAddress;

    for (auto word : configurationWords)
    {
        // One call per word gives each its own address records; a single 16-byte block would merge
        // all four into one data record.
        writer.writeBlock (address, bytesOf ({ word }));
        address += 4;
    }
}

void FirmwareImage::writeStartupCode()
{
    // Gives 0x8001FFF8, loaded as lui 0x8001 and ori 0xfff8. Since ori zero-extends its immediate,
    // the upper half needs no correction.
    const auto stackTop = Mips::toKseg0 (0x00020000 - 8); // top of data RAM
    const auto globalPointer = Mips::toKseg0 (0x00008000 - 0x7ff0);

    auto bytes = bytesOf ({ Mips::lui (Mips::sp, upperHalf (stackTop)),
                            Mips::ori (Mips::sp, Mips::sp, lowerHalf (stackTop)),
                            Mips::lui (Mips::gp, upperHalf (globalPointer)),
                            Mips::ori (Mips::gp, Mips::gp, lowerHalf (globalPointer)) });
    // The set-up takes 16 bytes, which leaves 396 bytes, or 99 words, for generated functions.
    const auto rest = code.makeFunctions (startupCodeSize - (uint32_t) bytes.size());
    bytes.insert (bytes.end(), rest.begin(), rest.end());

    writer.writeBlock (startupCodeAddress, bytes);
}

// The MIPS calling convention reserves k0 for kernel code, so the handler uses it without saving
// it.
void FirmwareImage::writeExceptionHandler()
{
    // Steps over the instruction that raised the exception.
    writer.writeBlock (exceptionHandlerAddress,
                       bytesOf ({ Mips::mfc0 (Mips::k0, Mips::epc),
                                  Mips::addiu (Mips::k0, Mips::k0, 4),
                                  Mips::mtc0 (Mips::k0, Mips::epc),
                                  Mips::eret() }));
}

void FirmwareImage::writeExceptionVector()
{
    const auto handler = Mips::toKseg0 (exceptionHandlerAddress);

    writer.writeBlock (exceptionVectorAddress,
                       bytesOf ({ Mips::lui (Mips::k0, upperHalf (handler)),
                                  Mips::ori (Mips::k0, Mips::k0, lowerHalf (handler)),
                                  Mips::jr (Mips::k0),
                                  Mips::nop() }));
}

void FirmwareImage::writeInterruptVectors()
{
    const auto sectionCount = (int) std::size (programSections);

    for (int vector = 0; vector < interruptVectorCount; ++vector)
    {
        // 7 has no factor in common with the 81 sections, so the 46 vectors reach different ones:
        // vector 1 takes index 7, vector 12 takes 84 % 81 = 3. A section's start is also the start
        // of a generated function.
        const auto& handler = programSections[(7 * vector) % sectionCount];
        writer.writeBlock (interruptVectorTable + interruptVectorSpacing * (uint32_t) vector,
                           bytesOf ({ Mips::j (Mips::toKseg0 (handler.start)), Mips::nop() }));
    }
}

void FirmwareImage::writeProgramSections()
{
    for (const auto& section : programSections)
        writer.writeBlock (section.start, code.makeFunctions (section.size));
}

void FirmwareImage::writeBuildStamp()
{
    // Four ASCII bytes in reading order fill exactly the word between the section ending at
    // 0x1D0726B4 and the one starting at 0x1D0726B8.
    writer.writeBlock (buildStampAddress, { '0', '.', '5', '3' });
}
