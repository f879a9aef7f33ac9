#pragma once

#include "core/OutputReport.h"
#include "sim/SimFrameCodec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

/** What a write to a Quellon is given: report number 0, then a command's frame (in the
    simulated unit's own framing, not the updater's), zero-filled to a whole output report. */
inline OutputReport outputReport (const std::vector<uint8_t>& payload)
{
    OutputReport report;
    const auto frame = QuellonSim::SimFrameCodec::encode (payload);
    std::copy (frame.begin(), frame.end(), report.bytes.begin() + 1);
    return report;
}

/** The same as bytes, for the simulated units' own writes. */
inline std::vector<uint8_t> wholeReport (const std::vector<uint8_t>& payload)
{
    const auto report = outputReport (payload);
    return { report.bytes.begin(), report.bytes.end() };
}
