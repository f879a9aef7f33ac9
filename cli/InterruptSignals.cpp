#include "cli/InterruptSignals.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{
// Lock-free, so that a signal handler may touch it.
std::atomic<int> interrupts { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

#if defined(_WIN32)
BOOL WINAPI onConsoleEvent (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            ++interrupts;
            return TRUE;

        default:
            return FALSE;
    }
}
#else
extern "C" void onSignal (int)
{
    ++interrupts;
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

    // A reader that goes away (| head) must not end the program in the middle of a write to the device.
    std::signal (SIGPIPE, SIG_IGN);
#endif
}

int InterruptSignals::count() noexcept
{
    return interrupts;
}
