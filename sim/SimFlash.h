#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace QuellonSim
{
/** The device's flash, laid out like a PIC32's: program flash, and boot flash holding the
        configuration words. NOR rules apply: programming can only clear bits; only an erase
        sets them again (and the erase command reaches program flash only). */
class SimFlash
{
public:
    static constexpr uint32_t programStart = 0x1D000000, programSize = 0x80000;
    static constexpr uint32_t bootStart = 0x1FC00000, bootSize = 0x3000;
    static constexpr size_t maxRecordedFaults = 1000;

    struct NorFault
    {
        uint32_t address;
        uint8_t before, written;
    };

    SimFlash();

    void eraseProgramFlash();

    /** Puts back what a state file kept: a fresh flash, erased or not, holding these bytes.
            Counts no erase and no fault. */
    void restore (bool programFlashErased, const std::map<uint32_t, uint8_t>& bytes);

    /** Programs one byte; returns false when the address lies outside both regions
            (nothing is written then). A byte that would need a 0 bit to become 1 is a fault. */
    bool program (uint32_t address, uint8_t value);

    /** 0xFF outside the regions, like unimplemented memory reads on the part. */
    uint8_t read (uint32_t address) const;

    bool contains (uint32_t address) const noexcept;

    /** Every byte programmed since it was last erased, with its current value. */
    std::map<uint32_t, uint8_t> programmedBytes() const;
    size_t programmedByteCount() const;

    /** False while the program flash still holds the shipped firmware where nothing was programmed. */
    bool isProgramFlashErased() const noexcept { return programFlashErased; }
    int getEraseCount() const noexcept { return eraseCount; }
    size_t getNorFaultCount() const noexcept { return norFaultCount; }
    const std::vector<NorFault>& getNorFaults() const noexcept { return norFaults; }

private:
    struct Region
    {
        uint32_t start;
        std::vector<uint8_t> bytes;
        std::vector<bool> programmed;
    };

    Region* regionFor (uint32_t address);
    const Region* regionFor (uint32_t address) const;
    static void fillWithOldFirmware (Region& region);

    Region programFlash, bootFlash;
    bool programFlashErased = false;
    int eraseCount = 0;
    size_t norFaultCount = 0;
    std::vector<NorFault> norFaults;
};
} // namespace QuellonSim
