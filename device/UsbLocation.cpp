#include "device/UsbLocation.h"

#include <filesystem>
#include <system_error>

namespace UsbLocation
{
namespace
{
    namespace fs = std::filesystem;

    fs::path toPath (const juce::String& text)
    {
        return fs::u8path (text.toStdString());
    }

    juce::String nameOf (const fs::path& path)
    {
        return juce::String::fromUTF8 (path.filename().u8string().c_str());
    }

    // The node is joined onto a path: anything but a plain name could lead out of the tree.
    bool isPlainName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
    }

    // The kernel names a HID device "<bus>:<vendor>:<product>.<instance>" in hex, bus 0003 being
    // USB. A Bluetooth keyboard behind a USB dongle also has a USB device above it: the dongle.
    bool sitsOnUsb (const fs::path& hidDevice)
    {
        return nameOf (hidDevice).startsWith ("0003:");
    }

    // USB interfaces ("1-1.4:1.0") sit below their device and have neither file.
    bool isUsbDevice (const fs::path& directory)
    {
        std::error_code error;
        return fs::is_regular_file (directory / "busnum", error) && fs::is_regular_file (directory / "devnum", error);
    }
} // namespace

juce::String fromSysfs (const juce::File& sysfsRoot, const juce::String& hidrawNode)
{
    const auto usbDevice = usbDeviceInSysfs (sysfsRoot, hidrawNode);
    return usbDevice.exists() ? usbDevice.getFileName() : juce::String();
}

juce::File usbDeviceInSysfs (const juce::File& sysfsRoot, const juce::String& hidrawNode)
{
    if (! isPlainName (hidrawNode))
        return {};

    std::error_code error;
    const auto root = fs::canonical (toPath (sysfsRoot.getFullPathName()), error);

    if (error)
        return {};

    // The real path: class/hidraw/<node> and its device are symbolic links into devices/.
    const auto hidDevice = fs::canonical (root / "class" / "hidraw" / toPath (hidrawNode) / "device", error);

    if (error || ! sitsOnUsb (hidDevice))
        return {};

    for (auto directory = hidDevice.parent_path(); directory != root && directory != directory.parent_path(); directory = directory.parent_path())
        if (isUsbDevice (directory))
            return juce::File (juce::String::fromUTF8 (directory.u8string().c_str()));

    return {};
}
} // namespace UsbLocation
