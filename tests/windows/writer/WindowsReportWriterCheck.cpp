// WindowsReportWriter's waits, cancels and fresh opens, against a named pipe of no buffer: a
// write to it ends only when the pipe's reader reads it, as a unit's driver takes a report only
// when the unit does. Prints one line per case and "N passed, N failed" last; exits 1 on a failure.

#include "engine/WindowsReportWriter.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string pipePath = "\\\\.\\pipe\\quellon-report-writer-check";
constexpr auto patience = 400ms;

/** One end of the pipe that the writer opens, waiting for it: each open takes a new instance. */
struct PipeEnd
{
    PipeEnd()
        : handle (CreateNamedPipeA (pipePath.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr))
    {
    }

    ~PipeEnd() { CloseHandle (handle); }

    /** The next report written to this end, waiting for it (after a pause, when given). */
    std::vector<uint8_t> read (std::chrono::milliseconds after = 0ms) const
    {
        std::this_thread::sleep_for (after);
        std::vector<uint8_t> bytes (WindowsReportWriter::reportLength + 1);
        DWORD count = 0;

        if (! ReadFile (handle, bytes.data(), (DWORD) bytes.size(), &count, nullptr))
            count = 0;

        bytes.resize (count);
        return bytes;
    }

    HANDLE handle;
};

struct Case
{
    const char* name;
    std::function<bool()> holds;
};

bool isWhole (const WriteResult& result) { return std::holds_alternative<WriteResults::Whole> (result); }
bool isTimedOut (const WriteResult& result) { return std::holds_alternative<WriteResults::TimedOut> (result); }

const OutputReport report = []
{
    OutputReport made;
    const uint8_t start[] = { 0x00, 0x01, 0x02, 0x42, 0x20, 0x04 };
    std::copy (std::begin (start), std::end (start), made.bytes.begin());
    return made;
}();

const Case cases[] = {
    { "a report read within the patience is whole",
      []
      {
          PipeEnd unit;
          WindowsReportWriter writer (pipePath, patience);
          std::vector<uint8_t> got;
          std::thread reader ([&]
                              { got = unit.read (100ms); });
          const bool whole = isWhole (writer.write (report));
          reader.join();
          return whole && got.size() == WindowsReportWriter::reportLength && got[3] == 0x42 && got.back() == 0;
      } },
    { "a report nobody reads times out after the patience, cancelled, and never arrives",
      []
      {
          PipeEnd unit;
          WindowsReportWriter writer (pipePath, patience);
          const auto started = Clock::now();
          const bool timedOut = isTimedOut (writer.write (report));
          const auto took = Clock::now() - started;
          DWORD waiting = 0;
          PeekNamedPipe (unit.handle, nullptr, 0, nullptr, &waiting, nullptr);
          return timedOut && took >= patience && took < patience + 2s && waiting == 0;
      } },
    { "after a cancelled write the device is opened afresh, and the next report goes there",
      []
      {
          PipeEnd first;
          WindowsReportWriter writer (pipePath, patience);
          const bool timedOut = isTimedOut (writer.write (report));
          PipeEnd second;
          std::vector<uint8_t> got;
          std::thread reader ([&]
                              { got = second.read(); });
          const bool whole = isWhole (writer.write (report));
          reader.join();
          return timedOut && whole && got.size() == WindowsReportWriter::reportLength;
      } },
    { "a device that cannot be opened is gone",
      []
      {
          WindowsReportWriter writer ("\\\\.\\pipe\\quellon-no-such-pipe", patience);
          return std::holds_alternative<WriteResults::Gone> (writer.write (report));
      } },
};
} // namespace

int main()
{
    int passed = 0, failed = 0;

    for (const auto& each : cases)
    {
        const bool holds = each.holds();
        std::printf ("%s: %s\n", holds ? "ok" : "FAILED", each.name);
        ++(holds ? passed : failed);
    }

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
