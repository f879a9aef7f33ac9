#pragma once

#include "core/QuellonReports.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

/** What one read of the open device gave: an input report, nothing yet, or why it could not be read. */
namespace ReadResults
{
/** One input report: its first `length` bytes. */
struct Report
{
    std::array<uint8_t, QuellonReports::readBufferSize> bytes {};
    size_t length = 0;
};

/** No report came within the wait. */
struct NothingYet
{
};

/** The device has left the bus, or none is open. */
struct Gone
{
};

/** Any other reason, in the system's own words. */
struct Failed
{
    std::string reason;
};
} // namespace ReadResults

using ReadResult = std::variant<ReadResults::Report, ReadResults::NothingYet, ReadResults::Gone, ReadResults::Failed>;
