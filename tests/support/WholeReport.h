#pragma once

#include "core/QuellonReports.h"
#include "sim/SimFrameCodec.h"

#include <cstdint>
#include <vector>

/** What a write to a Quellon is given: report number 0, then a command's frame (in the
    simulated unit's own framing, not the updater's), zero-filled to a whole output report. */
inline std::vector<uint8_t> wholeReport (const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> report { 0x00 };
    const auto frame = QuellonSim::SimFrameCodec::encode (payload);
    report.insert (report.end(), frame.begin(), frame.end());
    report.resize (QuellonReports::outputReportLength, 0x00);
    return report;
}
