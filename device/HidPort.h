#pragma once

#include "device/DeviceTarget.h"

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

enum class OpenResult
{
    opened,
    notFound, // nothing enumerated matches
    cannotOpen // a match is enumerated but the system refuses to open it (on Linux: no permission)
};

/** Opens the first enumerated device that matches the target, in non-blocking mode. Later
        matches are never tried, so a first match without a path or that fails to open is
        not opened. On failure the slot is left null. */
OpenResult openDevice (hid_device*& slot, const DeviceTarget& target);

/** The same for the first device with these ids; true when it was opened. */
bool openDevice (hid_device*& slot, int vendorId, int productId);

/** Closes the handle if there is one, empties the slot and shuts hidapi down. Always true. */
bool closeDevice (hid_device*& slot);

/** Reads one input report into a buffer of readBufferSize bytes (at most maxReadLength are
        used). Waits up to timeoutMs for one to arrive and returns as soon as it does:
        0 when none came, -1 on an error (in hidapi, a read fails only when the device is
        unusable), otherwise the number of bytes read. A timeout of 0 never waits. */
int readReport (hid_device* handle, uint8_t* buffer, int timeoutMs = 0);

/** Writes data (report number first) as one whole output report, zero-filled to
        outputReportLength: hidraw on Linux sends exactly what it is given, and the device
        takes full reports only. Returns hidapi's result, or -1 when data does not fit. */
int writeReport (hid_device* handle, const uint8_t* data, size_t length);
} // namespace HidPort
