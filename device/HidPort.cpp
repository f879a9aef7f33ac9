#include "device/HidPort.h"

#include <cstring>

namespace HidPort
{
static hid_device* openFirstMatch (const hid_device_info* list, unsigned short vendorId, unsigned short productId)
{
    for (auto* info = list; info != nullptr; info = info->next)
    {
        if (info->vendor_id == vendorId && info->product_id == productId)
            return info->path != nullptr ? hid_open_path (info->path) : nullptr;
    }

    return nullptr;
}

bool openDevice (hid_device*& slot, int vendorId, int productId)
{
    const auto vid = (unsigned short) vendorId;
    const auto pid = (unsigned short) productId;

    auto* list = hid_enumerate (vid, pid);
    auto* handle = openFirstMatch (list, vid, pid);
    hid_free_enumeration (list);

    slot = handle;

    if (handle == nullptr)
        return false;

    hid_set_nonblocking (handle, 1);
    return true;
}

bool closeDevice (hid_device*& slot)
{
    if (slot != nullptr)
        hid_close (slot);

    slot = nullptr;
    hid_exit(); // the next hid_enumerate initialises the library again by itself
    return true;
}

int readReport (hid_device* handle, uint8_t* buffer)
{
    if (handle == nullptr)
        return -1;

    return hid_read (handle, buffer, (size_t) maxReadLength);
}

int writeReport (hid_device* handle, const uint8_t* data, size_t length)
{
    if (handle == nullptr || length > (size_t) outputReportLength)
        return -1;

    uint8_t report[outputReportLength] = {};
    std::memcpy (report, data, length);
    return hid_write (handle, report, sizeof (report));
}
} // namespace HidPort
