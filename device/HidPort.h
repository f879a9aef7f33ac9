#pragma once

#include <cstddef>
#include <cstdint>
#include <hidapi.h>

/** The thin layer between the device clients and hidapi. Each client owns the slot
    that holds its handle; the port itself keeps no state. */
namespace HidPort
{
constexpr int readBufferSize = 256, maxReadLength = 245;

/** Report number 0, then the device's 64-byte output report. */
constexpr int outputReportLength = 65;

/** Opens the first enumerated device with these ids, in non-blocking mode. Later matches
        are never tried, so a first match without a path or that fails to open gives false.
        On failure the slot is left null. */
bool openDevice (hid_device*& slot, int vendorId, int productId);

/** Closes the handle if there is one, empties the slot and shuts hidapi down. Always true. */
bool closeDevice (hid_device*& slot);

/** Returns at once: 0 when no report is waiting, -1 on error, else the bytes read
        (at most maxReadLength) into a buffer of readBufferSize bytes. */
int readReport (hid_device* handle, uint8_t* buffer);

/** Writes data (report number first) as one whole output report, zero-filled to
        outputReportLength: hidraw on Linux sends exactly what it is given, and the device
        takes full reports only. Returns hidapi's result, or -1 when data does not fit. */
int writeReport (hid_device* handle, const uint8_t* data, size_t length);
} // namespace HidPort
