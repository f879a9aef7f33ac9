// The hidapi entry points, answered by the simulated bus instead of the operating system.

#include "sim/SimBus.h"

using QuellonSim::SimBus;

namespace
{
// The device has no feature or numbered input reports and no extra string descriptors.
int unsupported (hid_device* dev, const wchar_t* why)
{
    // The bus gets the reason together with the handle, and its result becomes the entry point's
    // own, so that every unsupported call fails in the same manner.
    return SimBus::getInstance().fail (dev, why);
}

// The values 0, 1 and 2 reach SimBus::getString as a plain int, so the order here is a contract
// with the bus: a name put in between would shift the numbers after it.
enum StringIndex
{
    manufacturerString,
    productString,
    serialNumberString
};

int getString (hid_device* dev, int which, wchar_t* string, size_t maxlen)
{
    return SimBus::getInstance().getString (dev, which, string, maxlen);
}
} // namespace

// C linkage keeps the names unmangled, which is what lets code built against the hidapi header
// link to these functions unchanged.
extern "C"
{
    int HID_API_EXPORT HID_API_CALL hid_init (void)
    {
        return SimBus::getInstance().init();
    }

    int HID_API_EXPORT HID_API_CALL hid_exit (void)
    {
        return SimBus::getInstance().shutDown();
    }

    struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate (unsigned short vendor_id, unsigned short product_id)
    {
        return SimBus::getInstance().enumerate (vendor_id, product_id);
    }

    // Freeing is static and needs no bus instance, unlike the enumeration that built the list.
    void HID_API_EXPORT HID_API_CALL hid_free_enumeration (struct hid_device_info* devs)
    {
        SimBus::freeEnumeration (devs);
    }

    HID_API_EXPORT hid_device* HID_API_CALL hid_open (unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
    {
        return SimBus::getInstance().open (vendor_id, product_id, serial_number);
    }

    HID_API_EXPORT hid_device* HID_API_CALL hid_open_path (const char* path)
    {
        return SimBus::getInstance().openPath (path);
    }

    int HID_API_EXPORT HID_API_CALL hid_write (hid_device* dev, const unsigned char* data, size_t length)
    {
        return SimBus::getInstance().write (dev, data, length);
    }

    // The wait is passed on as given, so 0 and hidapi's -1 for waiting without limit both reach
    // the bus as a real value, distinct from the empty one that hid_read passes.
    int HID_API_EXPORT HID_API_CALL hid_read_timeout (hid_device* dev, unsigned char* data, size_t length, int milliseconds)
    {
        return SimBus::getInstance().read (dev, data, length, milliseconds);
    }

    // An empty wait instead of a number: in hidapi the mode set by hid_set_nonblocking decides
    // whether this call waits, and a 0 here would override that choice.
    int HID_API_EXPORT HID_API_CALL hid_read (hid_device* dev, unsigned char* data, size_t length)
    {
        return SimBus::getInstance().read (dev, data, length, std::nullopt);
    }

    int HID_API_EXPORT HID_API_CALL hid_set_nonblocking (hid_device* dev, int nonblock)
    {
        return SimBus::getInstance().setNonBlocking (dev, nonblock);
    }

    // The report and its length stay unnamed because they are not looked at: the call fails the
    // same way whatever is passed.
    int HID_API_EXPORT HID_API_CALL hid_send_feature_report (hid_device* dev, const unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no feature reports.");
    }

    int HID_API_EXPORT HID_API_CALL hid_get_feature_report (hid_device* dev, unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no feature reports.");
    }

    // The caller's buffer is left as it was, so its content means nothing after this call.
    int HID_API_EXPORT HID_API_CALL hid_get_input_report (hid_device* dev, unsigned char*, size_t)
    {
        return unsupported (dev, L"The device has no numbered input reports.");
    }

    void HID_API_EXPORT HID_API_CALL hid_close (hid_device* dev)
    {
        SimBus::getInstance().close (dev);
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

    // By hidapi's contract the struct belongs to the open handle, so a caller must not pass it to
    // hid_free_enumeration.
    struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info (hid_device* dev)
    {
        return SimBus::getInstance().getDeviceInfo (dev);
    }

    // The index is ignored, so even one that stands for the product string on a real device fails
    // here; the three named getters are the way to the strings.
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
    // Asks the bus the same question as hid_error, so a failed read has no separate text of its
    // own.
    HID_API_EXPORT const wchar_t* HID_API_CALL hid_read_error (hid_device* dev)
    {
        return SimBus::getInstance().error (dev);
    }
#endif

    // The handle is passed on unchecked, null included, as hidapi callers use null to ask about a
    // failure that left them without a handle, such as a failed open.
    HID_API_EXPORT const wchar_t* HID_API_CALL hid_error (hid_device* dev)
    {
        return SimBus::getInstance().error (dev);
    }

    HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version (void)
    {
        // Static, because the caller gets a pointer that has to outlive the call. The numbers come
        // from the header this was compiled with, so they agree with hid_version_str.
        static const hid_api_version version { HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH };
        return &version;
    }

    HID_API_EXPORT const char* HID_API_CALL hid_version_str (void)
    {
        return HID_API_VERSION_STR;
    }
}
