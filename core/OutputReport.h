#pragma once

#include "core/QuellonReports.h"

#include <array>
#include <cstddef>
#include <cstdint>

/** One output report as every platform writes it: report number 0, then the device's 64
    bytes. Zero wherever it is not filled in when it is made: the device takes whole reports
    only, so no platform has to pad one. */
struct OutputReport
{
    static constexpr size_t length = QuellonReports::outputReportLength;
    std::array<uint8_t, length> bytes {};
};
