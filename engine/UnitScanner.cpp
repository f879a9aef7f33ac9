/*
 * Builds a FoundUnit from each hidapi entry that is a Quellon, in application or bootloader mode.
 * scan() starts from enumerate()'s list instead and tries to open each unit on it.
 */
#include "engine/UnitScanner.h"

#include "core/QuellonUsbIds.h"
#include "engine/HidDevice.h"
#include "engine/UsbLocation.h"
#include "engine/WideText.h"

#include <hidapi.h>

namespace
{
std::string fromWide (const wchar_t* text)
{
    return WideText::toUtf8 (text);
}

bool isQuellon (const hid_device_info& info)
{
    return info.product_id == QuellonUsbIds::applicationProductId || info.product_id == QuellonUsbIds::bootloaderProductId;
}

} // namespace

std::vector<FoundUnit> UnitScanner::scan()
{
    auto found = enumerate();

    for (auto& quellon : found)
        quellon.canBeOpened = HidDevice::open (quellon.path) != nullptr;

    return found;
}

std::vector<FoundUnit> UnitScanner::enumerateThroughHidapi()
{
    HidDevice::useLibrary();
    std::vector<FoundUnit> found;
    // Product id 0 matches any product, so this lists the whole vendor and isQuellon() picks out
    // the two modes.
    auto* list = hid_enumerate ((unsigned short) QuellonUsbIds::vendorId, 0);

    for (auto* info = list; info != nullptr; info = info->next)
    {
        if (! isQuellon (*info))
            continue;

        FoundUnit quellon;
        quellon.inBootloader = info->product_id == QuellonUsbIds::bootloaderProductId;
        // A std::string must not be built from a null pointer.
        quellon.path = info->path != nullptr ? info->path : "";
        quellon.serialNumber = fromWide (info->serial_number);
        quellon.productName = fromWide (info->product_string);
        quellon.location = UsbLocation::ofHidPath (quellon.path);
        quellon.releaseNumber = info->release_number;
        found.push_back (quellon);
    }

    // The entries own the strings read above, so the list goes only after the last is copied.
    hid_free_enumeration (list);
    return found;
}
