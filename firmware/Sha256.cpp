/*
 * Computes a SHA-256 digest in one call over a buffer already in memory. Sha256::of feeds whole
 * 64-byte blocks straight from the caller's data to compress, then pads what is left in a local
 * tail and compresses that too. The eight-word state lives on the stack and carries the result
 * from block to block, so blocks must go in order and concurrent calls share nothing mutable.
 * hexOf only formats what of returns.
 */
#include "firmware/Sha256.h"

#include <cstring>

namespace
{
constexpr uint32_t roundConstants[64] = {
    0x428a2f98,
    0x71374491,
    0xb5c0fbcf,
    0xe9b5dba5,
    0x3956c25b,
    0x59f111f1,
    0x923f82a4,
    0xab1c5ed5,
    0xd807aa98,
    0x12835b01,
    0x243185be,
    0x550c7dc3,
    0x72be5d74,
    0x80deb1fe,
    0x9bdc06a7,
    0xc19bf174,
    0xe49b69c1,
    0xefbe4786,
    0x0fc19dc6,
    0x240ca1cc,
    0x2de92c6f,
    0x4a7484aa,
    0x5cb0a9dc,
    0x76f988da,
    0x983e5152,
    0xa831c66d,
    0xb00327c8,
    0xbf597fc7,
    0xc6e00bf3,
    0xd5a79147,
    0x06ca6351,
    0x14292967,
    0x27b70a85,
    0x2e1b2138,
    0x4d2c6dfc,
    0x53380d13,
    0x650a7354,
    0x766a0abb,
    0x81c2c92e,
    0x92722c85,
    0xa2bfe8a1,
    0xa81a664b,
    0xc24b8b70,
    0xc76c51a3,
    0xd192e819,
    0xd6990624,
    0xf40e3585,
    0x106aa070,
    0x19a4c116,
    0x1e376c08,
    0x2748774c,
    0x34b0bcb5,
    0x391c0cb3,
    0x4ed8aa4a,
    0x5b9cca4f,
    0x682e6ff3,
    0x748f82ee,
    0x78a5636f,
    0x84c87814,
    0x8cc70208,
    0x90befffa,
    0xa4506ceb,
    0xbef9a3f7,
    0xc67178f2
};

// bits must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotateRight (uint32_t value, int bits)
{
    return (value >> bits) | (value << (32 - bits));
}

void compress (uint32_t (&state)[8], const uint8_t* block)
{
    uint32_t schedule[64];

    // Words are assembled high byte first by shifts, so the result does not depend on the host's
    // byte order or the block's alignment.
    for (int i = 0; i < 16; ++i)
        schedule[i] = (uint32_t) block[4 * i] << 24 | (uint32_t) block[4 * i + 1] << 16 | (uint32_t) block[4 * i + 2] << 8 | block[4 * i + 3];

    for (int i = 16; i < 64; ++i)
    {
        const auto s0 = rotateRight (schedule[i - 15], 7) ^ rotateRight (schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
        const auto s1 = rotateRight (schedule[i - 2], 17) ^ rotateRight (schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];

    for (int i = 0; i < 64; ++i)
    {
        const auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + schedule[i];
        const auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Shifted from h down to a, so each value is copied before it is overwritten; t1 and t2
        // already hold what they need of the old ones.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }

    const uint32_t worked[8] = { a, b, c, d, e, f, g, h };

    for (int i = 0; i < 8; ++i)
        state[i] += worked[i];
}
} // namespace

std::array<uint8_t, 32> Sha256::of (const void* data, size_t size)
{
    uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t done = 0;

    for (; size - done >= 64; done += 64)
        compress (state, bytes + done);

    // The rest, a one bit, zeros, and the length in bits: one block or two.
    uint8_t tail[128] = {};
    const auto rest = size - done;
    std::memcpy (tail, bytes + done, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length must fit behind the rest: 55 + 1 + 8 fills one block
    // exactly, while 56 needs a second.
    const size_t tailLength = rest < 56 ? 64 : 128;
    const auto bits = (uint64_t) size * 8;

    // Lowest byte last: 3 bytes of input are 24 bits, so tail[63] becomes 0x18.
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 1 - (size_t) i] = (uint8_t) (bits >> (8 * i));

    for (size_t block = 0; block < tailLength; block += 64)
        compress (state, tail + block);

    std::array<uint8_t, 32> digest {};

    for (int i = 0; i < 8; ++i)
        for (int byte = 0; byte < 4; ++byte)
            digest[(size_t) (4 * i + byte)] = (uint8_t) (state[i] >> (24 - 8 * byte));

    return digest;
}

std::string Sha256::hexOf (const void* data, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;

    for (const auto byte : of (data, size))
    {
        // High half first, leading zero kept: 0x0a gives "0a".
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }

    return text;
}
