/*
 * Packs register numbers and immediates into 32-bit MIPS instruction words at compile time or run
 * time. Most encoders go through iType or rType, while jumps, coprocessor moves and eret build
 * their words directly. Nothing checks ranges, so an oversized field would spill into its
 * neighbour.
 */
#pragma once

#include <cstdint>

/** Encoders for the few MIPS32 instructions the synthesized firmware uses. */
namespace Mips
{
// Unscoped, so that a register converts to the plain number shifted into its five-bit field.
enum Register : uint32_t
{
    zero = 0,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    s0 = 16,
    s1 = 17,
    s2 = 18,
    k0 = 26,
    gp = 28,
    sp = 29,
    ra = 31
};

// The flash is executed through KSEG0, 0x80000000 above its physical address.
constexpr uint32_t toKseg0 (uint32_t physicalAddress) { return physicalAddress | 0x80000000u; }

// The 16-bit immediate type stops a negative value's sign bits from reaching the register fields:
// addiu sp, sp, -16 becomes 0x27bdfff0.
constexpr uint32_t iType (uint32_t op, uint32_t rs, uint32_t rt, uint16_t immediate)
{
    return (op << 26) | (rs << 21) | (rt << 16) | immediate;
}

// The opcode field stays 0, and function selects the operation: jr ra is 0x03e00008.
constexpr uint32_t rType (uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shift, uint32_t function)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (shift << 6) | function;
}

constexpr uint32_t nop() { return 0; }
constexpr uint32_t addiu (Register rt, Register rs, int16_t value) { return iType (0x09, rs, rt, (uint16_t) value); }
constexpr uint32_t andi (Register rt, Register rs, uint16_t value) { return iType (0x0c, rs, rt, value); }
constexpr uint32_t ori (Register rt, Register rs, uint16_t value) { return iType (0x0d, rs, rt, value); }
constexpr uint32_t lui (Register rt, uint16_t value) { return iType (0x0f, 0, rt, value); }
constexpr uint32_t lw (Register rt, int16_t offset, Register base) { return iType (0x23, base, rt, (uint16_t) offset); }
constexpr uint32_t sw (Register rt, int16_t offset, Register base) { return iType (0x2b, base, rt, (uint16_t) offset); }
// Branch offsets count words from the delay slot, so 1 means the instruction just after it.
constexpr uint32_t beq (Register rs, Register rt, int16_t wordOffset) { return iType (0x04, rs, rt, (uint16_t) wordOffset); }
constexpr uint32_t bne (Register rs, Register rt, int16_t wordOffset) { return iType (0x05, rs, rt, (uint16_t) wordOffset); }
// Parameters follow assembly order, destination first, while rType takes them in field order.
constexpr uint32_t addu (Register rd, Register rs, Register rt) { return rType (rs, rt, rd, 0, 0x21); }
constexpr uint32_t subu (Register rd, Register rs, Register rt) { return rType (rs, rt, rd, 0, 0x23); }
constexpr uint32_t orr (Register rd, Register rs, Register rt) { return rType (rs, rt, rd, 0, 0x25); }
constexpr uint32_t sll (Register rd, Register rt, uint32_t shift) { return rType (0, rt, rd, shift, 0x00); }
constexpr uint32_t jr (Register rs) { return rType (rs, 0, 0, 0, 0x08); }
// Only 26 bits of the word address fit; the top four address bits come from the delay slot's
// address, so both must share a 256 MB region. A jal to 0x9D011490 encodes as 0x0f404524.
constexpr uint32_t j (uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03ffffffu); }
constexpr uint32_t jal (uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03ffffffu); }
constexpr uint32_t mfc0 (Register rt, uint32_t cp0Register) { return (0x10u << 26) | (rt << 16) | (cp0Register << 11); }
constexpr uint32_t mtc0 (Register rt, uint32_t cp0Register) { return (0x10u << 26) | (0x04u << 21) | (rt << 16) | (cp0Register << 11); }
constexpr uint32_t eret() { return 0x42000018u; }

constexpr uint32_t epc = 14;
} // namespace Mips
