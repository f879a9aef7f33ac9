#include "engine/UsbLocation.h"

#include <filesystem>
#include <system_error>

namespace UsbLocation
{
namespace
{
    namespace fs = std::filesystem;

    // The node is joined onto a path: anything but a plain name could lead out of the tree.
    bool isPlainName (const std::string& name)
    {
        return ! name.empty() && name != "." && name != ".." && name.find_first_of (std::string ("/\\\0", 3)) == std::string::npos;
    }

    // The kernel names a HID device "<bus>:<vendor>:<product>.<instance>" in hex, bus 0003 being
    // USB. A Bluetooth keyboard behind a USB dongle also has a USB device above it: the dongle.
    bool sitsOnUsb (const fs::path& hidDevice)
    {
        return hidDevice.filename().u8string().rfind ("0003:", 0) == 0;
    }

    // USB interfaces ("1-1.4:1.0") sit below their device and have neither file.
    bool isUsbDevice (const fs::path& directory)
    {
        std::error_code error;
        return fs::is_regular_file (directory / "busnum", error) && fs::is_regular_file (directory / "devnum", error);
    }
} // namespace

std::string fromSysfs (const fs::path& sysfsRoot, const std::string& hidrawNode)
{
    const auto usbDevice = usbDeviceInSysfs (sysfsRoot, hidrawNode);
    return usbDevice.has_value() ? usbDevice->filename().u8string() : std::string();
}

std::optional<fs::path> usbDeviceInSysfs (const fs::path& sysfsRoot, const std::string& hidrawNode)
{
    if (! isPlainName (hidrawNode))
        return std::nullopt;

    std::error_code error;
    const auto root = fs::canonical (sysfsRoot, error);

    if (error)
        return std::nullopt;

    // The real path: class/hidraw/<node> and its device are symbolic links into devices/.
    const auto hidDevice = fs::canonical (root / "class" / "hidraw" / fs::u8path (hidrawNode) / "device", error);

    if (error || ! sitsOnUsb (hidDevice))
        return std::nullopt;

    for (auto directory = hidDevice.parent_path(); directory != root && directory != directory.parent_path(); directory = directory.parent_path())
        if (isUsbDevice (directory))
            return directory;

    return std::nullopt;
}
} // namespace UsbLocation
