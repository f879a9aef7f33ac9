// The hidapi entry points, answered by the simulated bus instead of the operating system.

#include "sim/SimBus.h"

using QuellonSim::SimBus;

namespace
{
SimBus& lockedBus (std::unique_lock<std::mutex>& lock)
{
    auto& bus = SimBus::getInstance();
    lock = bus.lock();
    return bus;
}

// The device has no feature or numbered input reports and no extra string descriptors.
int unsupported (hid_device* dev, const wchar_t* why)
{
    std::unique_lock<std::mutex> lock;
    return lockedBus (lock).failOnDevice (dev, why);
}

enum StringIndex
{
    manufacturerString,
    productString,
    serialNumberString
};

int getString (hid_device* dev, int which, wchar_t* string, size_t maxlen)
{
    std::unique_lock<std::mutex> lock;
    return lockedBus (lock).getString (dev, which, string, maxlen);
}
} // namespace

extern "C"
{
    int HID_API_EXPORT HID_API_CALL hid_init (void)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).init();
    }

    int HID_API_EXPORT HID_API_CALL hid_exit (void)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).shutDown();
    }

    struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate (unsigned short vendor_id, unsigned short product_id)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).enumerate (vendor_id, product_id);
    }

    void HID_API_EXPORT HID_API_CALL hid_free_enumeration (struct hid_device_info* devs)
    {
        SimBus::freeEnumeration (devs);
    }

    HID_API_EXPORT hid_device* HID_API_CALL hid_open (unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).open (vendor_id, product_id, serial_number);
    }

    HID_API_EXPORT hid_device* HID_API_CALL hid_open_path (const char* path)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).openPath (path);
    }

    int HID_API_EXPORT HID_API_CALL hid_write (hid_device* dev, const unsigned char* data, size_t length)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).write (dev, data, length);
    }

    int HID_API_EXPORT HID_API_CALL hid_read_timeout (hid_device* dev, unsigned char* data, size_t length, int milliseconds)
    {
        return SimBus::getInstance().read (dev, data, length, milliseconds);
    }

    int HID_API_EXPORT HID_API_CALL hid_read (hid_device* dev, unsigned char* data, size_t length)
    {
        auto& bus = SimBus::getInstance();
        return bus.read (dev, data, length, bus.isNonBlocking (dev) ? 0 : -1);
    }

    int HID_API_EXPORT HID_API_CALL hid_set_nonblocking (hid_device* dev, int nonblock)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).setNonBlocking (dev, nonblock);
    }

    int HID_API_EXPORT HID_API_CALL hid_send_feature_report (hid_device* dev, const unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no feature reports.");
    }

    int HID_API_EXPORT HID_API_CALL hid_get_feature_report (hid_device* dev, unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no feature reports.");
    }

    int HID_API_EXPORT HID_API_CALL hid_get_input_report (hid_device* dev, unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no numbered input reports.");
    }

    void HID_API_EXPORT HID_API_CALL hid_close (hid_device* dev)
    {
        std::unique_lock<std::mutex> lock;
        lockedBus (lock).close (dev);
    }

    int HID_API_EXPORT_CALL hid_get_manufacturer_string (hid_device* dev, wchar_t* string, size_t maxlen)
    {
        return getString (dev, manufacturerString, string, maxlen);
    }

    int HID_API_EXPORT_CALL hid_get_product_string (hid_device* dev, wchar_t* string, size_t maxlen)
    {
        return getString (dev, productString, string, maxlen);
    }

    int HID_API_EXPORT_CALL hid_get_serial_number_string (hid_device* dev, wchar_t* string, size_t maxlen)
    {
        return getString (dev, serialNumberString, string, maxlen);
    }

    struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info (hid_device* dev)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).getDeviceInfo (dev);
    }

    int HID_API_EXPORT_CALL hid_get_indexed_string (hid_device* dev, int, wchar_t*, size_t)
    {
        return unsupported (dev, L"The device has no indexed strings.");
    }

#if defined(HID_API_MAKE_VERSION) && HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
    int HID_API_EXPORT_CALL hid_get_report_descriptor (hid_device* dev, unsigned char*, size_t)
    {
        return unsupported (dev, L"The report descriptor is not available.");
    }
#endif

#if defined(HID_API_MAKE_VERSION) && HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
    HID_API_EXPORT const wchar_t* HID_API_CALL hid_read_error (hid_device* dev)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).error (dev);
    }
#endif

    HID_API_EXPORT const wchar_t* HID_API_CALL hid_error (hid_device* dev)
    {
        std::unique_lock<std::mutex> lock;
        return lockedBus (lock).error (dev);
    }

    HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version (void)
    {
        static const hid_api_version version { HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH };
        return &version;
    }

    HID_API_EXPORT const char* HID_API_CALL hid_version_str (void)
    {
        return HID_API_VERSION_STR;
    }
}
