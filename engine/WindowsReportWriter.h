#pragma once

#include "core/OutputReport.h"
#include "core/WriteResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

/**
    Output reports written on Windows through a handle of its own to the device's path, one at
    a time, each finished or cancelled before write() returns.

    hidapi's own Windows write waits a second for its overlapped WriteFile and then returns,
    leaving the write pending on the caller's buffer and its one OVERLAPPED: the next write
    would reuse both while the first still runs. Here the buffer and the OVERLAPPED belong to
    the writer; a write the device has not taken within patience (as long as Linux's hidraw
    waits) is cancelled, and its end awaited, so no handle ever has two writes pending. After a
    write that failed or was cancelled the device is opened afresh before the next one.

    The program's own write rather than a newer hidapi, whose write still gives up after a
    second and leaves the write pending, or a patch to the hidapi source the Windows build
    compiles, to be carried over every update of it. Reads stay hidapi's.
*/
class WindowsReportWriter
{
public:
    static constexpr std::chrono::milliseconds hidrawPatience { 5000 };
    static constexpr size_t reportLength = OutputReport::length;

    explicit WindowsReportWriter (const std::string& devicePath, std::chrono::milliseconds patience = hidrawPatience);
    ~WindowsReportWriter();

    WindowsReportWriter (const WindowsReportWriter&) = delete;
    WindowsReportWriter& operator= (const WindowsReportWriter&) = delete;

    /** Writes one report from the writer's own buffer: whole when the device took all of it,
        timed out when it took nothing within patience (the write cancelled, however its driver
        then ends it), otherwise the system's reason. */
    WriteResult write (const OutputReport& report);

private:
    struct Channel;

    const std::string path;
    const std::chrono::milliseconds patience;
    std::unique_ptr<Channel> channel; // null until the next write opens the device afresh
};
