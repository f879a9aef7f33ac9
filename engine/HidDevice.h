#pragma once

#include "core/QuellonReports.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct hid_device_;

/**
    One open HID device. Closes itself; the only owner of its hidapi handle.

    hidapi itself lives as long as the process: it is initialised before its first use and
    shut down once, when the program ends, never while another device may be open.
*/
class HidDevice
{
public:
    static constexpr int outputReportLength = (int) QuellonReports::outputReportLength;
    static constexpr int readBufferSize = (int) QuellonReports::readBufferSize, maxReadLength = 245;

    enum class OpenResult
    {
        opened,
        cannotOpen // enumerated, but the system refuses to open it (on Linux: no permission)
    };

    /** Opens the device at this path in non-blocking mode; null when it cannot be opened. */
    static std::unique_ptr<HidDevice> open (const std::string& path);
    ~HidDevice();

    HidDevice (const HidDevice&) = delete;
    HidDevice& operator= (const HidDevice&) = delete;

    /** Reads one input report into a buffer of readBufferSize bytes (at most maxReadLength are
        used), waiting up to timeoutMs for one to arrive and returning as soon as it does:
        0 when none came, -1 on an error (hidapi's reads fail only when the device is unusable),
        otherwise the number of bytes read. A timeout of 0 never waits. */
    int read (uint8_t* buffer, int timeoutMs);

    /** Writes data (report number first) as one whole output report, zero-filled to
        outputReportLength: hidraw sends exactly what it is given, and the device takes full
        reports only. True when the whole report went out. */
    bool write (const uint8_t* data, size_t length);

    /** Reads and drops whatever input is waiting, without waiting for more. */
    void discardInput();

    /** hid_init, once per process; hid_exit follows when the process ends. Every enumeration
        and open goes through here first. */
    static void useLibrary();

    /** Why hidapi could not start, in its own words (hid_error); nothing when it runs. */
    static std::optional<std::string> libraryProblem();

private:
    explicit HidDevice (hid_device_* openHandle) : handle (openHandle) {}

    hid_device_* handle;
};
