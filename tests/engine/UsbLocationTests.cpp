#include "engine/HidrawUnits.h"
#include "engine/UsbLocation.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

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

    /** One of a USB device's attributes: serial, product, bcdDevice. */
    void addAttribute (const std::string& usbDevice, const std::string& name, const std::string& value) { addFile (usbDevice + "/" + name, value); }

    /** The hidraw node below a HID device, at devices/<hidDevice>/hidraw/<node>. */
    void addHidraw (const std::string& hidDevice, const std::string& node)
    {
        const auto nodeFolder = root / "devices" / hidDevice / "hidraw" / node;
        fs::create_directories (nodeFolder);
        addFile (fs::relative (nodeFolder / "dev", root).string(), "243:3");
        fs::create_directory_symlink (fs::path ("../../..") / hidDeviceName (hidDevice), nodeFolder / "device");
        fs::create_directory_symlink (fs::path ("../../devices") / hidDevice / "hidraw" / node, root / "class" / "hidraw" / node);
    }

    const fs::path& folder() const { return root; }

private:
    static fs::path hidDeviceName (const std::string& hidDevice) { return fs::path (hidDevice).filename(); }

    void addFile (const std::string& path, const std::string& content)
    {
        const auto file = root / "devices" / path;
        fs::create_directories (file.parent_path());
        std::ofstream (file) << content << "\n";
    }

    // By process: test processes started in the same moment draw the same random seed.
    fs::path root = fs::path (testing::TempDir()) / ("fake-sysfs-" + std::to_string (::getpid()));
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
        EXPECT_EQ (UsbLocation::fromSysfs (sysfs.folder(), c.node), c.location) << c.node;
}

TEST (HidrawUnits, ListsTheQuellonsInSysfsWithWhatTheirUsbDeviceSays)
{
    FakeSysfs sysfs;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1";
    sysfs.addUsbDevice (usb);

    // Running its firmware, behind a hub, numbered after the next one.
    sysfs.addUsbDevice (usb + "/1-1");
    sysfs.addUsbDevice (usb + "/1-1/1-1.4");
    sysfs.addAttribute (usb + "/1-1/1-1.4", "serial", "QSIM1000");
    sysfs.addAttribute (usb + "/1-1/1-1.4", "product", "Quellon");
    sysfs.addAttribute (usb + "/1-1/1-1.4", "bcdDevice", "0102");
    sysfs.addUsbInterface (usb + "/1-1/1-1.4/1-1.4:1.0");
    sysfs.addHidraw (usb + "/1-1/1-1.4/1-1.4:1.0/0003:04D8:F0A0.0007", "hidraw10");

    // In its bootloader, with no serial number and no release.
    sysfs.addUsbDevice (usb + "/1-2");
    sysfs.addAttribute (usb + "/1-2", "product", "Quellon Bootloader");
    sysfs.addUsbInterface (usb + "/1-2/1-2:1.0");
    sysfs.addHidraw (usb + "/1-2/1-2:1.0/0003:04D8:F0A1.0008", "hidraw2");

    // Another device of the same vendor, a Quellon's ids over Bluetooth, and a name the
    // kernel never gives: none is a Quellon.
    sysfs.addUsbDevice (usb + "/1-3");
    sysfs.addUsbInterface (usb + "/1-3/1-3:1.0");
    sysfs.addHidraw (usb + "/1-3/1-3:1.0/0003:04D8:000B.0009", "hidraw3");
    sysfs.addHidraw (usb + "/1-3/1-3:1.0/bluetooth/hci0/hci0:256/0005:04D8:F0A0.000A", "hidraw4");
    sysfs.addHidraw (usb + "/1-3/1-3:1.0/0003:04D8:F0A0", "hidraw5");

    const auto found = HidrawUnits::inSysfs (sysfs.folder());
    ASSERT_EQ (found.size(), 2u);

    EXPECT_EQ (found[0].path, "/dev/hidraw2");
    EXPECT_TRUE (found[0].inBootloader);
    EXPECT_EQ (found[0].location, "1-2");
    EXPECT_EQ (found[0].serialNumber, "");
    EXPECT_EQ (found[0].productName, "Quellon Bootloader");
    EXPECT_EQ (found[0].releaseNumber, 0);

    EXPECT_EQ (found[1].path, "/dev/hidraw10");
    EXPECT_FALSE (found[1].inBootloader);
    EXPECT_EQ (found[1].location, "1-1.4");
    EXPECT_EQ (found[1].serialNumber, "QSIM1000");
    EXPECT_EQ (found[1].productName, "Quellon");
    EXPECT_EQ (found[1].releaseNumber, 0x0102);
    EXPECT_FALSE (found[1].canBeOpened);
}

TEST (HidrawUnits, ReadsOnlyTheNamesTheKernelGivesHidDevices)
{
    const struct
    {
        const char* name;
        bool valid;
        unsigned bus, vendor, product;
    } cases[] = {
        { "0003:04D8:F0A0.0007", true, 0x3, 0x4d8, 0xf0a0 },
        { "0005:046d:b342.000A", true, 0x5, 0x46d, 0xb342 },
        { "0003:04D8:F0A0", false, 0, 0, 0 },
        { "0003:04D8.0007", false, 0, 0, 0 },
        { "0003:04D8:F0A0:1.0007", false, 0, 0, 0 },
        { "0003:04D8:F0G0.0007", false, 0, 0, 0 },
        { "0003:04D8:-1.0007", false, 0, 0, 0 },
        { "000000003:04D8:F0A0.0007", false, 0, 0, 0 },
        { "device", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto ids = HidrawUnits::idsOfHidDevice (c.name);
        ASSERT_EQ (ids.has_value(), c.valid) << c.name;

        if (c.valid)
        {
            EXPECT_EQ (ids->bus, c.bus) << c.name;
            EXPECT_EQ (ids->vendor, c.vendor) << c.name;
            EXPECT_EQ (ids->product, c.product) << c.name;
        }
    }
}

TEST (HidrawUnits, ReadsAnAttributeAsItsFirstLineOfUtf8Text)
{
    const auto file = fs::path (testing::TempDir()) / ("sysfs-attribute-" + std::to_string (::testing::UnitTest::GetInstance()->random_seed()));

    const struct
    {
        std::string content, text;
    } cases[] = {
        { "QSIM1000\n", "QSIM1000" },
        { "Quellon \t\r\n", "Quellon" },
        { "first\nsecond\n", "first" },
        { std::string ("before\0after", 12), "before" },
        { "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9\n", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9" },
        { "\xff\xfe", "" }, // no UTF-8 at all
        { "\xc0\xaf", "" }, // an overlong "/"
        { "\xed\xa0\x80", "" }, // a surrogate
        { "cut \xe2\x80", "" }, // a character cut short
        { std::string (600, 'x'), std::string (512, 'x') },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        std::ofstream (file, std::ios::binary) << c.content;
        EXPECT_EQ (HidrawUnits::readAttribute (file), c.text) << c.content;
    }

    fs::remove (file);
    EXPECT_EQ (HidrawUnits::readAttribute (file), "");
}
