#pragma once

#include <cstddef>
#include <cstdint>

/** The HID reports a Quellon takes and gives, the same in its firmware and in its bootloader. */
namespace QuellonReports
{
/** What one write hands the system: report number 0, then the device's 64-byte output report. */
constexpr size_t outputReportLength = 65;

/** The room a read is given; a Quellon's input reports are far shorter. */
constexpr size_t readBufferSize = 256;

/** The first data byte of the report that tells a unit running its firmware to restart into its
    bootloader; the rest of the report is zero. */
constexpr uint8_t enterBootloaderRequest = 0xdd;
} // namespace QuellonReports
