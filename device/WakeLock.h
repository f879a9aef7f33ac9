#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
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
    explicit WakeLock (const juce::String& reason);
    ~WakeLock();

    /** True while at least one inhibition is in force. */
    bool isHeld() const noexcept;

private:
    void acquire (const juce::String& reason);
    void release();

#if JUCE_LINUX
    // logind blocks sleep for as long as this descriptor stays open.
    int sleepInhibitor = -1;
    // The screen saver's cookie is only good on the connection that obtained it.
    DBusConnection* screenSaverBus = nullptr;
    juce::uint32 screenSaverCookie = 0;
#elif JUCE_WINDOWS
    bool executionStateSet = false;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WakeLock)
};
