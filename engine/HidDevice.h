#pragma once

#include "core/OpenResult.h"
#include "core/OutputReport.h"
#include "core/QuellonReports.h"
#include "core/ReadResult.h"
#include "core/WriteResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct hid_device_;
class WindowsReportWriter;

/**
    One open HID device. Closes itself; the only owner of its hidapi handle.

    hidapi itself lives as long as the process: it is initialised before its first use and
    shut down once, when the program ends, never while another device may be open.
*/
class HidDevice
{
public:
    static constexpr int readBufferSize = (int) QuellonReports::readBufferSize, maxReadLength = 245;

    /** Opens the device at this path in non-blocking mode; null when it cannot be opened. */
    static std::unique_ptr<HidDevice> open (const std::string& path);

    /** Why the system refuses to open the device at this path, once hidapi has failed to:
        the system is asked itself, as hidapi keeps no reason a program can act on. Failed,
        in hidapi's words, when the system opens it after all. */
    static OpenResult whyNotOpened (const std::string& path);
    ~HidDevice();

    HidDevice (const HidDevice&) = delete;
    HidDevice& operator= (const HidDevice&) = delete;

    /** Reads one input report (at most maxReadLength bytes), waiting up to timeoutMs for one
        to arrive and returning as soon as it does: the report, nothing when none came, or the
        system's reason why the device cannot be read. A timeout of 0 never waits. */
    ReadResult read (int timeoutMs);

    /** Writes one whole output report (report number first): whole when all of it went out,
        otherwise the system's reason. A device that takes nothing is waited for as long as
        hidraw waits (five seconds), on Windows too, and the write has ended when this returns. */
    WriteResult write (const OutputReport& report);

    /** Reads and drops whatever input is waiting, without waiting for more. */
    void discardInput();

    /** hid_init, once per process; hid_exit follows when the process ends. Every enumeration
        and open goes through here first. */
    static void useLibrary();

    /** Why hidapi could not start, in its own words (hid_error); nothing when it runs. */
    static std::optional<std::string> libraryProblem();

private:
    HidDevice (hid_device_* openHandle, const std::string& path);

    hid_device_* handle;
#ifdef _WIN32
    // hidapi's Windows write gives up after a second and leaves the write pending on our buffer.
    std::unique_ptr<WindowsReportWriter> writer;
#endif
};
