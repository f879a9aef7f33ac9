#pragma once

#include <cstdint>
#include <vector>

#include "MipsInstructions.h"

/** Makes code that looks like compiled MIPS32 functions: a stack frame, a body of
    loads, stores, arithmetic, branches and calls, and a return.

    The pseudo-random generator is our own so that the output is the same with
    every compiler and standard library.
*/
class MipsCodeSynthesizer
{
public:
    /** Calls go to addresses in [firstCallTarget, endOfCallTargets), both physical. */
    MipsCodeSynthesizer (uint32_t seed, uint32_t firstCallTarget, uint32_t endOfCallTargets);

    /** Functions back to back filling exactly sizeInBytes (a multiple of 4). */
    std::vector<uint8_t> makeFunctions (uint32_t sizeInBytes);

    static std::vector<uint8_t> toLittleEndianBytes (const std::vector<uint32_t>& words);

private:
    void appendFunction (std::vector<uint32_t>& words, uint32_t wordCount);
    void appendLeafFunction (std::vector<uint32_t>& words, uint32_t wordCount);
    void appendBody (std::vector<uint32_t>& words, uint32_t wordCount);
    uint32_t makeCall();
    uint32_t makeBodyInstruction (uint32_t wordsLeftInBody);
    Mips::Register pickRegister();
    uint32_t nextRandom();
    uint32_t randomBelow (uint32_t limit);

    uint32_t state;
    uint32_t firstCallTarget, endOfCallTargets;
};
