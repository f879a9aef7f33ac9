/*
 * Checks the SHA-256 code against known digests, then uses it to compare the image built into the
 * binary with the image file on disk.
 */
#include "firmware/Sha256.h"

#include <BinaryData.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
struct Digest
{
    size_t length; // of that many "a"
    const char* sha256;
};

// Lengths about the block's end, where the padding moves into a block of its own.
const Digest digests[] = {
    { 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
    { 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
    { 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
    { 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
    { 119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb" },
    { 120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c" },
    { 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
};
} // namespace

TEST (Sha256, DigestsAsFips180Does)
{
    // Padding adds at least nine bytes, a 0x80 and an eight-byte length: 55 + 9 = 64 fills one
    // block exactly, while 56 + 9 = 65 needs a second. 119 and 120 straddle the same edge one
    // block later.
    for (const auto& [length, sha256] : digests)
    {
        const std::string text (length, 'a');
        EXPECT_EQ (Sha256::hexOf (text.data(), text.size()), sha256) << length << " bytes";
    }

    EXPECT_EQ (Sha256::hexOf ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST (Sha256, OfTheImageCarriedIsThatOfItsFile)
{
    std::ifstream file (QUELLON_IMAGE_FILE, std::ios::binary);
    const std::string contents ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, so the test stops here instead of
    // reporting a puzzling digest mismatch below.
    ASSERT_FALSE (contents.empty());
    EXPECT_EQ (Sha256::hexOf (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize), Sha256::hexOf (contents.data(), contents.size()));
}
