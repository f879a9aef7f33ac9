#include "engine/WindowsReportWriter.h"

#include "engine/SystemReasons.h"
#include "engine/WideText.h"

#include <array>
#include <windows.h>

/** One open handle, its event and its OVERLAPPED, and the buffer a write goes out from: all
    of them live until the write on them has ended. */
struct WindowsReportWriter::Channel
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped {};
    std::array<uint8_t, reportLength> buffer {};

    ~Channel()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);

        if (event != nullptr)
            CloseHandle (event);
    }
};

namespace
{
// How much sooner than the patience a driver that waits as long itself may end the write.
constexpr std::chrono::milliseconds patienceSlack { 250 };

WriteResult lastWriteProblem()
{
    const auto code = (uint32_t) GetLastError();
    return SystemReasons::ofWriteWindowsError (code, SystemReasons::windowsErrorText (code));
}
} // namespace

WindowsReportWriter::WindowsReportWriter (const std::string& devicePath, std::chrono::milliseconds writePatience)
    : path (devicePath),
      patience (writePatience)
{
}

WindowsReportWriter::~WindowsReportWriter() = default;

WriteResult WindowsReportWriter::write (const OutputReport& report)
{
    if (channel == nullptr)
    {
        auto opened = std::make_unique<Channel>();
        // Shared as hidapi shares its own handle to the device, which reads from it meanwhile.
        opened->handle = CreateFileW (WideText::fromUtf8 (path).c_str(),
                                      GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED,
                                      nullptr);

        if (opened->handle == INVALID_HANDLE_VALUE)
            return lastWriteProblem();

        opened->event = CreateEventW (nullptr, TRUE, FALSE, nullptr);

        if (opened->event == nullptr)
            return lastWriteProblem();

        channel = std::move (opened);
    }

    auto& open = *channel;
    open.buffer = report.bytes;
    open.overlapped = {};
    open.overlapped.hEvent = open.event;
    ResetEvent (open.event);

    const auto started = std::chrono::steady_clock::now();

    if (! WriteFile (open.handle, open.buffer.data(), (DWORD) open.buffer.size(), nullptr, &open.overlapped)
        && GetLastError() != ERROR_IO_PENDING)
    {
        const auto problem = lastWriteProblem();
        channel.reset();
        return problem;
    }

    if (WaitForSingleObject (open.event, (DWORD) patience.count()) != WAIT_OBJECT_0)
        CancelIoEx (open.handle, &open.overlapped);

    // The write's end, whether it finished or was cancelled: only then may its buffer be reused.
    DWORD written = 0;

    if (! GetOverlappedResult (open.handle, &open.overlapped, &written, TRUE))
    {
        // Not taken in time, however the driver ended it, unless the device has gone meanwhile:
        // cancelled, or, as Wine's HID bus ends one that hidraw gave up on after as long, failed.
        auto problem = lastWriteProblem();
        const bool waitedItsPatience = std::chrono::steady_clock::now() - started >= patience - patienceSlack;

        if (waitedItsPatience && ! std::holds_alternative<WriteResults::Gone> (problem))
            problem = WriteResults::TimedOut {};

        channel.reset();
        return problem;
    }

    // Taken as the cancel came, or before: the device has it whole.
    if (written != (DWORD) open.buffer.size())
    {
        channel.reset();
        return WriteResults::Failed { SystemReasons::windowsErrorText (ERROR_WRITE_FAULT) };
    }

    return WriteResults::Whole {};
}
