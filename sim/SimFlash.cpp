/*
 * Models the two flash regions as byte arrays, each with a parallel flag per byte telling whether
 * it was programmed since its last erase. Every access by address goes through regionFor(), which
 * picks the region or finds none. Breaking the NOR rule does not stop a write: it is counted, and
 * the cell ends up as real NOR would leave it.
 */
#include "sim/SimFlash.h"

#include <algorithm>

namespace QuellonSim
{
SimFlash::SimFlash()
    : programFlash { programStart, std::vector<uint8_t> (programSize), std::vector<bool> (programSize) },
      bootFlash { bootStart, std::vector<uint8_t> (bootSize, 0xff), std::vector<bool> (bootSize) }
{
    // A device from the field still holds its previous firmware, so skipping the
    // erase shows up as NOR faults instead of going unnoticed.
    fillWithOldFirmware (programFlash);
}

// The seed is fixed, so every fresh flash holds the same bytes and a saved state needs only the
// programmed ones. The programmed flags stay false. The top byte is used because the low bits of
// such a generator repeat quickly.
void SimFlash::fillWithOldFirmware (Region& region)
{
    uint32_t state = 0x2545F491;

    for (auto& byte : region.bytes)
    {
        state = state * 1664525u + 1013904223u;
        byte = (uint8_t) (state >> 24);
    }
}

void SimFlash::eraseProgramFlash()
{
    std::fill (programFlash.bytes.begin(), programFlash.bytes.end(), (uint8_t) 0xff);
    std::fill (programFlash.programmed.begin(), programFlash.programmed.end(), false);
    programFlashErased = true;
    ++eraseCount;
}

// Writes the cells directly instead of through program(), which would AND them with the old
// firmware and count faults. Addresses outside both regions are skipped.
void SimFlash::restore (bool erased, const std::map<uint32_t, uint8_t>& bytes)
{
    *this = SimFlash();

    if (erased)
    {
        eraseProgramFlash();
        // eraseProgramFlash() has just counted an erase that the device never carried out.
        eraseCount = 0;
    }

    for (const auto& [address, value] : bytes)
    {
        if (auto* region = regionFor (address))
        {
            region->bytes[address - region->start] = value;
            region->programmed[address - region->start] = true;
        }
    }
}

bool SimFlash::program (uint32_t address, uint8_t value)
{
    auto* region = regionFor (address);

    if (region == nullptr)
        return false;

    const auto index = address - region->start;
    auto& cell = region->bytes[index];

    // True when a 0 bit would have to become 1. With the cell at 0xF0, writing 0x1F is a fault
    // (0x0F is left over) and the cell becomes 0x10.
    if ((value & ~cell) != 0)
    {
        // Only the list is capped; the count goes on.
        if (norFaults.size() < maxRecordedFaults)
            norFaults.push_back ({ address, cell, value });

        ++norFaultCount;
    }

    cell &= value;
    region->programmed[index] = true;
    return true;
}

uint8_t SimFlash::read (uint32_t address) const
{
    const auto* region = regionFor (address);
    return region != nullptr ? region->bytes[address - region->start] : (uint8_t) 0xff;
}

bool SimFlash::contains (uint32_t address) const noexcept
{
    return regionFor (address) != nullptr;
}

std::map<uint32_t, uint8_t> SimFlash::programmedBytes() const
{
    std::map<uint32_t, uint8_t> result;

    // Program flash lies below boot flash, so addresses come in ascending order and the end is
    // always the right hint.
    for (const auto* region : { &programFlash, &bootFlash })
        for (size_t i = 0; i < region->bytes.size(); ++i)
            if (region->programmed[i])
                result.emplace_hint (result.end(), region->start + (uint32_t) i, region->bytes[i]);

    return result;
}

size_t SimFlash::programmedByteCount() const
{
    size_t count = 0;

    for (const auto* region : { &programFlash, &bootFlash })
        for (bool programmed : region->programmed)
            count += programmed ? 1 : 0;

    return count;
}

SimFlash::Region* SimFlash::regionFor (uint32_t address)
{
    return const_cast<Region*> (static_cast<const SimFlash*> (this)->regionFor (address));
}

const SimFlash::Region* SimFlash::regionFor (uint32_t address) const
{
    // Comparing the distance from the start avoids computing an end address: 0x1D07FFFF is inside
    // program flash, 0x1D080000 is not.
    for (const auto* region : { &programFlash, &bootFlash })
        if (address >= region->start && address - region->start < region->bytes.size())
            return region;

    return nullptr;
}
} // namespace QuellonSim
