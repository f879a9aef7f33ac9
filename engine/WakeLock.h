#pragma once

#include <cstdint>
#include <string>

#ifdef __linux__
struct DBusConnection;
#endif

/**
    Keeps the computer awake (no system sleep, no screen saver or display blanking)
    while it exists: a machine that dozes off mid-update leaves a half-written device.

    Best effort: where the system offers no way, or refuses, it holds nothing and says
    so through isHeld(). Construction and destruction may block for a few seconds at
    worst (each D-Bus call gives up after about one), so both belong on a worker
    thread, and on Windows on the same one.
*/
class WakeLock
{
public:
    explicit WakeLock (const std::string& reason);
    ~WakeLock();

    WakeLock (const WakeLock&) = delete;
    WakeLock& operator= (const WakeLock&) = delete;

    /** True while at least one inhibition is in force. */
    bool isHeld() const noexcept;

private:
    void acquire (const std::string& reason);
    void release();

#ifdef __linux__
    // logind blocks sleep for as long as this descriptor stays open.
    int sleepInhibitor = -1;
    // The screen saver's cookie is only good on the connection that obtained it.
    DBusConnection* screenSaverBus = nullptr;
    std::uint32_t screenSaverCookie = 0;
#elif defined(_WIN32)
    bool executionStateSet = false;
#endif
};
