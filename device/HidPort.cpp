/*
 * Opens, reads, writes and closes HID devices through hidapi for callers that hold the handle in
 * their own slot. Opening walks hidapi's enumeration, settles on the first entry that passes the
 * target's filters, and reports whether it was opened, refused or absent.
 */
#include "device/HidPort.h"

#include <cstring>

namespace HidPort
{
static bool matches (const hid_device_info& info, const DeviceTarget& target)
{
    // hidapi's enumeration treats an id of 0 as a wildcard, so the ids are compared again here.
    if (info.vendor_id != (unsigned short) target.vendorId || info.product_id != (unsigned short) target.productId)
        return false;

    const auto path = juce::String::fromUTF8 (info.path != nullptr ? info.path : "");

    if (target.path.isNotEmpty() && path != target.path)
        return false;

    // A device that reports no serial number fails a serial filter.
    if (target.serialNumber.isNotEmpty() && (info.serial_number == nullptr || juce::String (info.serial_number) != target.serialNumber))
        return false;

    return ! target.pathsToSkip.contains (path);
}

OpenResult openDevice (hid_device*& slot, const DeviceTarget& target)
{
    auto* list = hid_enumerate ((unsigned short) target.vendorId, (unsigned short) target.productId);
    auto result = OpenResult::notFound;
    // Overwritten without closing: a handle still in the slot must go through closeDevice() first.
    slot = nullptr;

    for (auto* info = list; info != nullptr; info = info->next)
    {
        if (! matches (*info, target))
            continue;

        slot = info->path != nullptr ? hid_open_path (info->path) : nullptr;
        result = slot != nullptr ? OpenResult::opened : OpenResult::cannotOpen;
        break;
    }

    // Only now, since info->path belongs to the list and the open needs it.
    hid_free_enumeration (list);

    if (slot != nullptr)
        hid_set_nonblocking (slot, 1);

    return result;
}

bool openDevice (hid_device*& slot, int vendorId, int productId)
{
    return openDevice (slot, DeviceTarget (vendorId, productId)) == OpenResult::opened;
}

bool closeDevice (hid_device*& slot)
{
    if (slot != nullptr)
        hid_close (slot);

    slot = nullptr;
    hid_exit(); // the next hid_enumerate initialises the library again by itself
    return true;
}

int readReport (hid_device* handle, uint8_t* buffer, int timeoutMs)
{
    if (handle == nullptr)
        return -1;

    return hid_read_timeout (handle, buffer, (size_t) maxReadLength, timeoutMs);
}

int writeReport (hid_device* handle, const uint8_t* data, size_t length)
{
    // The length counts the report number: 65 bytes fit, while 66 would overrun the buffer below.
    if (handle == nullptr || length > (size_t) outputReportLength)
        return -1;

    uint8_t report[outputReportLength] = {};
    std::memcpy (report, data, length);
    return hid_write (handle, report, sizeof (report));
}
} // namespace HidPort
