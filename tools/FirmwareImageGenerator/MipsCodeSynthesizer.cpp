/*
 * Fills a requested size with pseudo-random MIPS functions. makeFunctions splits the size into
 * function lengths, appendFunction adds prologue and epilogue around a random body, and the
 * finished words are turned into little-endian bytes. All choices draw from one state, so the
 * output depends on the seed and on every earlier draw; adding, removing or reordering a draw
 * changes everything that follows.
 */
#include "MipsCodeSynthesizer.h"

#include <algorithm>

namespace
{
constexpr uint32_t framedFunctionOverhead = 7; // three words of prologue, four of epilogue
constexpr uint32_t shortestFramedFunction = 8;
constexpr uint32_t longestFunction = 160;
} // namespace

// A zero seed is replaced because xorshift can never leave the state 0.
MipsCodeSynthesizer::MipsCodeSynthesizer (uint32_t seed, uint32_t firstCallTargetToUse, uint32_t endOfCallTargetsToUse)
    : state (seed != 0 ? seed : 0x9e3779b9u),
      firstCallTarget (firstCallTargetToUse),
      endOfCallTargets (endOfCallTargetsToUse)
{
}

std::vector<uint8_t> MipsCodeSynthesizer::makeFunctions (uint32_t sizeInBytes)
{
    std::vector<uint32_t> words;
    auto wordsLeft = sizeInBytes / 4;

    while (wordsLeft > 0)
    {
        // Draws 2 to 160 words. Absorbing a short remainder can stretch the last function to 167:
        // with 99 words left, a draw of 95 would leave 4, so the function takes all 99.
        auto length = 2 + randomBelow (longestFunction - 1);

        // Never leave a remainder too short to be a function with a stack frame.
        if (length >= wordsLeft || wordsLeft - length < shortestFramedFunction)
            length = wordsLeft;

        appendFunction (words, length);
        wordsLeft -= length;
    }

    return toLittleEndianBytes (words);
}

std::vector<uint8_t> MipsCodeSynthesizer::toLittleEndianBytes (const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (words.size() * 4);

    for (auto word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((uint8_t) (word >> shift));

    return bytes;
}

void MipsCodeSynthesizer::appendFunction (std::vector<uint32_t>& words, uint32_t wordCount)
{
    // From 8 words up, the seven words of overhead leave a body of at least one instruction.
    if (wordCount < shortestFramedFunction)
    {
        appendLeafFunction (words, wordCount);
        return;
    }

    // Frames of 16 to 72 bytes in steps of 8 keep the stack pointer 8-byte aligned.
    const auto frameSize = (int16_t) (16 + 8 * randomBelow (8));

    words.push_back (Mips::addiu (Mips::sp, Mips::sp, (int16_t) -frameSize));
    words.push_back (Mips::sw (Mips::ra, (int16_t) (frameSize - 4), Mips::sp));
    words.push_back (Mips::sw (Mips::s0, (int16_t) (frameSize - 8), Mips::sp));
    appendBody (words, wordCount - framedFunctionOverhead);
    words.push_back (Mips::lw (Mips::s0, (int16_t) (frameSize - 8), Mips::sp));
    words.push_back (Mips::lw (Mips::ra, (int16_t) (frameSize - 4), Mips::sp));
    words.push_back (Mips::jr (Mips::ra));
    words.push_back (Mips::addiu (Mips::sp, Mips::sp, frameSize)); // in the delay slot
}

void MipsCodeSynthesizer::appendLeafFunction (std::vector<uint32_t>& words, uint32_t wordCount)
{
    // A return needs two words, jr and the nop in its delay slot. A count of 2 therefore has an
    // empty body, and a count of 1 is a lone body instruction without a return.
    if (wordCount >= 2)
    {
        appendBody (words, wordCount - 2);
        words.push_back (Mips::jr (Mips::ra));
        words.push_back (Mips::nop());
    }
    else
    {
        appendBody (words, wordCount);
    }
}

void MipsCodeSynthesizer::appendBody (std::vector<uint32_t>& words, uint32_t wordCount)
{
    for (uint32_t i = 0; i < wordCount; ++i)
        words.push_back (makeBodyInstruction (wordCount - i));
}

uint32_t MipsCodeSynthesizer::makeBodyInstruction (uint32_t wordsLeftInBody)
{
    // These draws happen for every instruction, even when the chosen case ignores them. Keep them
    // as separate statements: C++ leaves the evaluation order of function arguments open, so
    // drawing inside one call could give different output with another compiler.
    const auto rd = pickRegister();
    const auto rs = pickRegister();
    const auto rt = pickRegister();
    const auto smallOffset = (int16_t) (4 * randomBelow (16));

    switch (randomBelow (12))
    {
        case 0:
        case 1:
            return Mips::lw (rt, smallOffset, randomBelow (2) == 0 ? Mips::sp : Mips::s0);
        case 2:
            return Mips::sw (rt, smallOffset, randomBelow (2) == 0 ? Mips::sp : Mips::a0);
        case 3:
            // Immediates run from -16 to 47.
            return Mips::addiu (rt, rs, (int16_t) ((int) randomBelow (64) - 16));
        case 4:
            return Mips::addu (rd, rs, rt);
        case 5:
            return Mips::lui (rt, (uint16_t) (0xbf80 + randomBelow (0x90))); // peripheral registers in KSEG1
        case 6:
            return Mips::ori (rt, rs, (uint16_t) (randomBelow (0x1000) * 16));
        case 7:
            return makeCall();
        case 8:
        {
            // Forward branches that land inside the same body.
            const auto offset = (int16_t) (1 + randomBelow (std::min<uint32_t> (wordsLeftInBody, 12)));
            return randomBelow (2) == 0 ? Mips::beq (rs, rt, offset) : Mips::bne (rs, Mips::zero, offset);
        }
        case 9:
            return Mips::sll (rd, rt, 1 + randomBelow (8));
        case 10:
            return Mips::andi (rt, rs, (uint16_t) (0xff >> randomBelow (8)));
        default:
            return Mips::nop();
    }
}

uint32_t MipsCodeSynthesizer::makeCall()
{
    // The range must hold at least one word, since randomBelow divides by its limit. The target
    // may be any word in it, not just the start of a function.
    const auto words = (endOfCallTargets - firstCallTarget) / 4;
    return Mips::jal (Mips::toKseg0 (firstCallTarget + 4 * randomBelow (words)));
}

Mips::Register MipsCodeSynthesizer::pickRegister()
{
    // Leaves out sp, gp, k0 and ra, so no picked destination moves the stack pointer between
    // prologue and epilogue. The order of the list is part of the output.
    static constexpr Mips::Register registers[] = { Mips::v0, Mips::v1, Mips::a0, Mips::a1, Mips::a2, Mips::a3, Mips::t0, Mips::t1, Mips::t2, Mips::t3, Mips::s0, Mips::s1, Mips::s2 };
    return registers[randomBelow (sizeof (registers) / sizeof (registers[0]))];
}

uint32_t MipsCodeSynthesizer::nextRandom()
{
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Returns 0 to limit - 1; limit must not be 0.
uint32_t MipsCodeSynthesizer::randomBelow (uint32_t limit)
{
    return nextRandom() % limit;
}
