#pragma once

#include "device/FoundQuellon.h"
#include "sim/SimConfig.h"
#include "sim/SimUnits.h"

#include <condition_variable>
#include <hidapi.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** What the program holds as a hid_device*. Handles are never freed, only closed, so a stale
    pointer from the program is recognised instead of being dereferenced blindly. */
struct hid_device_
{
    QuellonSim::SimUnits::HandleId unitHandle = -1;
    bool nonBlocking = false;
    std::string path;
    std::wstring serialNumber, manufacturer, product, lastError;
    hid_device_info info {};
};

namespace QuellonSim
{
/** The process's simulated units in real time, with hidapi's calls: the steady clock drives
        the model, and calls that take time (a read, a blocking write, a slow open) wait for it
        on a condition variable with the mutex released, so other threads and the tests' probes
        go on meanwhile. One per process, as hidapi's state is: every SimSessionPlatform, and
        the stand-in for hidapi, work on it. */
class SimBus
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static SimBus& getInstance();
    ~SimBus();

    // hidapi and the test controls; each takes the lock itself
    void reset (const Config& newConfig);
    int init();
    int shutDown();
    hid_device_info* enumerate (unsigned short vendorId, unsigned short productId);
    static void freeEnumeration (hid_device_info* list);
    hid_device* open (unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber);
    hid_device* openPath (const char* path);
    void close (hid_device* handle);
    int write (hid_device* handle, const unsigned char* data, size_t length);
    /** A negative time-out waits for good; nullopt waits as the handle's blocking mode says. */
    int read (hid_device* handle, unsigned char* data, size_t length, std::optional<int> timeoutMs);
    int setNonBlocking (hid_device* handle, int nonBlocking);
    int getString (hid_device* handle, int which, wchar_t* buffer, size_t maxLength);
    hid_device_info* getDeviceInfo (hid_device* handle);
    int fail (hid_device* handle, const wchar_t* why);
    const wchar_t* error (hid_device* handle);

    using HandleId = SimUnits::HandleId;

    /** Every unit on the bus as enumeration shows it now (none marked as opening). */
    std::vector<FoundQuellon> enumerate();
    /** Opens the unit under this path, taking as long as its open takes; a refused open says why. */
    SimUnits::OpenOutcome open (const std::string& path);
    void close (HandleId handle);
    /** A whole write (the report number, then the 64-byte report), taking as long as the unit takes it. */
    SimUnits::WriteResult write (HandleId handle, const uint8_t* data, size_t length);
    /** The oldest report due on the handle's unit, waiting up to maxWait for one (for good when
        negative): its length, 0 when none came, -1 when the handle is closed or its unit gone. */
    int read (HandleId handle, uint8_t* data, size_t length, std::chrono::milliseconds maxWait);
    /** Drops every report due now; false when the handle cannot be read. */
    bool discardInput (HandleId handle);
    /** "<bus name>/<usb port>" of the unit whose current appearance has this path; empty when none has. */
    std::string locationOf (const std::string& path);
    /** Writes the state file now, as process exit does; false when none is configured or it fails. */
    bool saveState();

    /** A look at the units, brought up to now, with the lock held. */
    template <typename Look>
    auto inspect (Look look)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        units.advanceTo (modelNow());
        return look (std::as_const (units));
    }

    /** A change to the units at this moment (a cable pulled, access granted); every waiting call looks again. */
    template <typename Change>
    void change (Change changeUnits)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        changeUnits (units, modelNow());
        wakeEveryone();
    }

    int getInitCalls();
    int getExitCalls();
    /** Calls with a handle that was never opened or is already closed. */
    int getInvalidHandleUses();

private:
    SimBus();

    SimUnits::Time modelNow() const { return Clock::now() - start; }
    TimePoint toClock (SimUnits::Time time) const { return start + time; }

    hid_device* openOnPath (std::unique_lock<std::mutex>& lock, const std::string& path);
    hid_device* createHandle (SimUnits::HandleId unitHandle);
    /** The program's handle, still open; counts one that was never opened or is closed. */
    hid_device_* findHandle (hid_device* handle);
    int failOnDevice (hid_device* handle, const wchar_t* why);
    int failWrite (hid_device* handle, SimUnits::WriteResult result);
    template <typename Stop>
    void waitUntil (std::unique_lock<std::mutex>& lock, SimUnits::Time until, Stop stopEarly);
    void waitForNextReport (std::unique_lock<std::mutex>& lock, SimUnits::HandleId unitHandle, std::optional<TimePoint> deadline);
    /** True for a handle still open; counts a use of one that is not. */
    bool isUsable (HandleId handle);
    std::condition_variable& reportWaitersOf (int unitIndex);
    /** Wakes every waiting call: something other than a write has changed. */
    void wakeEveryone();
    void learnTimerLateness (Clock::duration lateness);

    std::mutex mutex;
    const TimePoint start = Clock::now();
    SimUnits units;
    std::condition_variable changed; // a close, a unit leaving or arriving by hand, a reset
    // Readers of one unit, woken by a write to it: with several units on the bus, a write to
    // one must not wake the readers of all. Kept for as long as the bus, as readers may wait
    // on them across a reset.
    std::vector<std::unique_ptr<std::condition_variable>> reportWaiters;
    std::vector<std::unique_ptr<hid_device_>> handles;
    int initCalls = 0, exitCalls = 0, invalidHandleUses = 0;
    std::wstring globalError = L"Success";
    Clock::duration timerLateness {}; // how late a timed wait has lately woken up
};
} // namespace QuellonSim
