#include "engine/HidDevice.h"

#include "engine/SystemReasons.h"
#include "engine/WideText.h"

#include <cerrno>
#include <cstring>
#include <hidapi.h>

#ifdef _WIN32
#include "engine/WindowsReportWriter.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
/** hidapi's global state: set up once, torn down once, when nothing can be open any more.
    A hidapi that could not start lists nothing and opens nothing: why, in its own words, is
    kept, so that the programs say so rather than that no Quellon is connected. */
struct HidLibraryLifetime
{
    HidLibraryLifetime()
    {
        if (hid_init() != 0)
            problem = reasonGiven();
    }

    ~HidLibraryLifetime() { hid_exit(); }

    static std::string reasonGiven()
    {
        const auto* text = hid_error (nullptr);

        if (text == nullptr || *text == 0)
            return "hid_init failed";

        return WideText::toUtf8 (text);
    }

    std::optional<std::string> problem;
};

const HidLibraryLifetime& library()
{
    static const HidLibraryLifetime lifetime;
    return lifetime;
}

/** hidapi's words for its last failed open, where it has any. */
std::string hidapiOpenError()
{
    const auto* text = hid_error (nullptr);
    return text != nullptr && *text != 0 ? WideText::toUtf8 (text) : "hid_open_path failed";
}

/** The system's reason for the last read or write that failed on this thread. */
#ifdef _WIN32
ReadResult lastReadProblem()
{
    const auto code = (uint32_t) GetLastError();
    return SystemReasons::ofReadWindowsError (code, SystemReasons::windowsErrorText (code));
}
#else
ReadResult lastReadProblem()
{
    return SystemReasons::ofReadErrno (errno);
}

WriteResult lastWriteProblem()
{
    return SystemReasons::ofWriteErrno (errno);
}
#endif
} // namespace

void HidDevice::useLibrary()
{
    library();
}

std::optional<std::string> HidDevice::libraryProblem()
{
    return library().problem;
}

std::unique_ptr<HidDevice> HidDevice::open (const std::string& path)
{
    useLibrary();

    if (path.empty())
        return nullptr;

    auto* handle = hid_open_path (path.c_str());

    if (handle == nullptr)
        return nullptr;

    hid_set_nonblocking (handle, 1);
    return std::unique_ptr<HidDevice> (new HidDevice (handle, path));
}

#ifdef _WIN32
HidDevice::HidDevice (hid_device_* openHandle, const std::string& path)
    : handle (openHandle),
      writer (std::make_unique<WindowsReportWriter> (path))
{
}
#else
HidDevice::HidDevice (hid_device_* openHandle, const std::string&) : handle (openHandle)
{
}
#endif

// The same open as hidapi's, made by hand: its failure is the system's reason, read at once.
OpenResult HidDevice::whyNotOpened (const std::string& path)
{
#ifdef _WIN32
    const auto handle = CreateFileW (WideText::fromUtf8 (path).c_str(),
                                     GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr,
                                     OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED,
                                     nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto code = (uint32_t) GetLastError();
        return SystemReasons::ofOpenWindowsError (code, SystemReasons::windowsErrorText (code));
    }

    CloseHandle (handle);
#else
    const auto descriptor = ::open (path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);

    if (descriptor < 0)
        return SystemReasons::ofOpenErrno (errno);

    ::close (descriptor);
#endif
    return OpenResults::Failed { hidapiOpenError() };
}

// The writer has no write pending: each one ends before write() returns.
HidDevice::~HidDevice()
{
    hid_close (handle);
}

// errno is cleared first: hidapi returns -1 without setting it when poll(2) finds the node
// hung up, which hidraw does only once its device has gone.
ReadResult HidDevice::read (int timeoutMs)
{
    ReadResults::Report report;
    errno = 0;
    const auto count = hid_read_timeout (handle, report.bytes.data(), (size_t) maxReadLength, timeoutMs);

    if (count < 0)
        return lastReadProblem();

    if (count == 0)
        return ReadResults::NothingYet {};

    report.length = (size_t) count;
    return report;
}

#ifdef _WIN32
WriteResult HidDevice::write (const OutputReport& report)
{
    return writer->write (report);
}
#else
WriteResult HidDevice::write (const OutputReport& report)
{
    const auto written = hid_write (handle, report.bytes.data(), report.bytes.size());

    if (written < 0)
        return lastWriteProblem();

    // hidraw sends a report whole or not at all: fewer bytes are the device's I/O failing.
    if (written != (int) report.bytes.size())
        return WriteResults::Failed { SystemReasons::errnoText (EIO) };

    return WriteResults::Whole {};
}
#endif

void HidDevice::discardInput()
{
    while (std::holds_alternative<ReadResults::Report> (read (0)))
    {
    }
}
