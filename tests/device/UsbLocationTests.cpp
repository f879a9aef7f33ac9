#include "device/UsbLocation.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;

/** A sysfs tree in a temporary folder, laid out as the kernel lays out the real one:
    class/hidraw/<node> is a link to the node's folder under its HID device, whose `device`
    link leads back up to the HID device; USB devices carry busnum and devnum, USB interfaces
    bInterfaceNumber. */
class FakeSysfs
{
public:
    FakeSysfs()
    {
        fs::remove_all (root);
        fs::create_directories (root / "class" / "hidraw");
    }

    ~FakeSysfs()
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    void addUsbDevice (const std::string& path)
    {
        addFile (path + "/busnum", "1");
        addFile (path + "/devnum", "7");
    }

    void addUsbInterface (const std::string& path) { addFile (path + "/bInterfaceNumber", "00"); }

    /** The hidraw node below a HID device, at devices/<hidDevice>/hidraw/<node>. */
    void addHidraw (const std::string& hidDevice, const std::string& node)
    {
        const auto nodeFolder = root / "devices" / hidDevice / "hidraw" / node;
        fs::create_directories (nodeFolder);
        addFile (fs::relative (nodeFolder / "dev", root).string(), "243:3");
        fs::create_directory_symlink (fs::path ("../../..") / hidDeviceName (hidDevice), nodeFolder / "device");
        fs::create_directory_symlink (fs::path ("../../devices") / hidDevice / "hidraw" / node, root / "class" / "hidraw" / node);
    }

    juce::File folder() const { return juce::File (root.string()); }

private:
    static fs::path hidDeviceName (const std::string& hidDevice) { return fs::path (hidDevice).filename(); }

    void addFile (const std::string& path, const std::string& content)
    {
        const auto file = root / "devices" / path;
        fs::create_directories (file.parent_path());
        std::ofstream (file) << content << "\n";
    }

    fs::path root = fs::path (testing::TempDir()) / ("fake-sysfs-" + std::to_string (::testing::UnitTest::GetInstance()->random_seed()));
};
} // namespace

TEST (UsbLocation, FindsTheUsbDeviceAboveAHidrawNodeInSysfs)
{
    FakeSysfs sysfs;
    const std::string pci = "pci0000:00/0000:00:14.0";

    // Behind a hub: usb1 (the root hub) / 1-1 (the hub) / 1-1.4 (the Quellon).
    sysfs.addUsbDevice (pci + "/usb1");
    sysfs.addUsbDevice (pci + "/usb1/1-1");
    sysfs.addUsbDevice (pci + "/usb1/1-1/1-1.4");
    sysfs.addUsbInterface (pci + "/usb1/1-1/1-1.4/1-1.4:1.0");
    sysfs.addHidraw (pci + "/usb1/1-1/1-1.4/1-1.4:1.0/0003:04D8:F0A0.0007", "hidraw3");

    // On a port of the root hub itself.
    sysfs.addUsbDevice (pci + "/usb2");
    sysfs.addUsbDevice (pci + "/usb2/2-3");
    sysfs.addUsbInterface (pci + "/usb2/2-3/2-3:1.0");
    sysfs.addHidraw (pci + "/usb2/2-3/2-3:1.0/0003:04D8:F0A1.0008", "hidraw4");

    // A Bluetooth keyboard, reached through a USB dongle: the dongle is not where it is.
    sysfs.addUsbDevice (pci + "/usb1/1-5");
    sysfs.addUsbInterface (pci + "/usb1/1-5/1-5:1.0");
    sysfs.addHidraw (pci + "/usb1/1-5/1-5:1.0/bluetooth/hci0/hci0:256/0005:046D:B342.0009", "hidraw5");

    // A touchpad on I2C.
    sysfs.addHidraw ("pci0000:00/0000:00:15.0/i2c_designware.0/i2c-0/i2c-ELAN0001:00/0018:04F3:3140.000A", "hidraw6");

    const struct
    {
        const char* node;
        const char* location;
    } cases[] = {
        { "hidraw3", "1-1.4" },
        { "hidraw4", "2-3" },
        { "hidraw5", "" },
        { "hidraw6", "" },
        { "hidraw9", "" }, // no such node
        { "", "" },
        { "..", "" },
        { "../hidraw/hidraw3", "" }, // not a name: it must not lead anywhere else
    };

    for (const auto& c : cases)
        EXPECT_EQ (UsbLocation::fromSysfs (sysfs.folder(), c.node), juce::String (c.location)) << c.node;
}
