#pragma once

/**
    Counts the requests to stop: SIGINT and SIGTERM, or Ctrl-C, Ctrl-Break and a
    closed console on Windows. The handlers only count; the update polls the
    count and stops when the device is in a known state.
*/
class InterruptSignals
{
public:
    static void install();
    static int count() noexcept;
};
