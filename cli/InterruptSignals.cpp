#include "cli/InterruptSignals.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{
// Lock-free, so that a signal handler may touch them.
std::atomic<int> interruptCount { 0 };
std::atomic<int> hangUpCount { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

#if defined(_WIN32)
BOOL WINAPI onConsoleEvent (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: // Windows ends the process a few seconds later, whatever it answers
            ++interruptCount;
            return TRUE;

        default:
            return FALSE;
    }
}
#else
extern "C" void onSignal (int signal)
{
    if (signal == SIGHUP)
        ++hangUpCount;
    else
        ++interruptCount;
}
#endif
} // namespace

void InterruptSignals::install()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);

    // A reader that goes away (| head, a closed SSH session) must not end the program in the
    // middle of a write to the device: the write to it fails instead, and is let fail.
    std::signal (SIGPIPE, SIG_IGN);
#endif
}

int InterruptSignals::interrupts() noexcept
{
    return interruptCount;
}

int InterruptSignals::hangUps() noexcept
{
    return hangUpCount;
}
