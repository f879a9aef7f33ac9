#pragma once

/**
    Counts the requests to stop: interrupts (SIGINT and SIGTERM, or Ctrl-C, Ctrl-Break and a
    closed console on Windows) and, apart from them, hang-ups (SIGHUP: the terminal closed, an
    SSH session dropped). The handlers only count; the update polls the counts and decides
    (see StopRequests), stopping only when the device is in a known state.

    Output that can no longer be written (a closed pipe or terminal) is dropped: SIGPIPE is
    ignored, and a failed write to standard output or error is never fatal.
*/
class InterruptSignals
{
public:
    static void install();
    static int interrupts() noexcept;
    static int hangUps() noexcept;
};
