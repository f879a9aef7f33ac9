#pragma once

#include "sim/SimConfig.h"
#include "sim/SimDevice.h"

#include <condition_variable>
#include <hidapi.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** What the program holds as a hid_device*. Handles are never freed, only marked closed,
    so a stale pointer from the program is recognised instead of being dereferenced blindly. */
struct hid_device_
{
    int deviceIndex = 0;
    uint32_t generation = 0;
    uint64_t busEpoch = 0;
    bool nonBlocking = false;
    bool closed = false;
    std::string path;
    std::wstring serialNumber, manufacturer, product, lastError;
    hid_device_info info {};
};

namespace QuellonSim
{
/** The simulated USB bus: the devices, the open handles and hidapi's global state,
        behind one mutex. The hidapi entry points and the test API both come through here.
        Calls that wait (a read, a blocking write, a slow open) wait on a condition variable
        with the mutex released, so other threads and the tests' probes go on meanwhile. */
class SimBus
{
public:
    using Clock = SimDevice::Clock;
    using TimePoint = SimDevice::TimePoint;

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

    /** From now on time is the bus's own, starting at zero and moved only by advanceTo(): no
        call waits. A read returns what is due now; a blocking write or a slow open moves the
        clock on by the time it takes. */
    void useVirtualClock();
    void useRealClock();
    Clock::duration virtualNow();
    /** Moves virtual time forward (never back) and brings every device up to date. */
    void advanceTo (Clock::duration sinceStart);
    /** In virtual time: the earliest moment, from now on, at which something on the bus changes
        (an arrival, an answer due, a command finishing); nothing while nothing is pending. */
    std::optional<Clock::duration> nextEventTime();

    void unplug (int deviceIndex);
    void plugIn (int deviceIndex, bool inBootloader);
    void setOpens (int deviceIndex, bool opens);
    /** "<bus name>/<usb port>" of the device whose current appearance has this path; empty when none has. */
    std::string locationOf (const std::string& path);
    /** Writes the state file now, as process exit does; false when none is configured or it fails. */
    bool saveState();

    // inspection; callers hold the lock
    std::string locationOfDevice (const SimDevice& device) const;
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex> (mutex); }
    SimDevice* findDevice (int index);
    int getDeviceCount() const noexcept { return (int) devices.size(); }
    int getInitCalls() const noexcept { return initCalls; }
    int getExitCalls() const noexcept { return exitCalls; }
    int getInvalidHandleUses() const noexcept { return invalidHandleUses; }
    int getPeakOpenHandles() const noexcept { return peakOpenHandles; }
    int countOpenHandles (int deviceIndex) const;
    int countOpenHandles() const;

private:
    SimBus();

    TimePoint timeNow() const;
    /** Brings every device up to date; arrivals take their hidraw numbers in the order they happen. */
    void catchUp (TimePoint now);
    void createDevices (TimePoint now);
    template <typename Match>
    int findPresentDevice (Match match) const;
    hid_device* openDevice (std::unique_lock<std::mutex>& lock, int deviceIndex);
    bool isSameAppearance (int deviceIndex, uint64_t busEpoch, uint32_t generation) const;
    hid_device* createHandle (int deviceIndex);
    hid_device_* lookUpHandle (hid_device* handle);
    /** As lookUpHandle, but counts a handle that was never opened or is closed. */
    hid_device_* findHandle (hid_device* handle);
    SimDevice* liveDevice (const hid_device_& handle);
    bool isConnected (hid_device* handle);
    /** The device behind an open handle; null, with the result to return in failure, otherwise. */
    SimDevice* connectedDevice (hid_device* handle, int& failure);
    int failOnDevice (hid_device* handle, const wchar_t* why);
    int takeReport (SimDevice& device, unsigned char* data, size_t length, TimePoint now);
    int handleTimeout (hid_device* handle);
    template <typename Stop>
    void waitUntil (std::unique_lock<std::mutex>& lock, TimePoint until, Stop stopEarly);
    void waitForNextReport (std::unique_lock<std::mutex>& lock, const SimDevice& device, int deviceIndex, std::optional<TimePoint> deadline);
    std::condition_variable& reportWaitersOf (int deviceIndex);
    /** Wakes every waiting call: something other than a write has changed. */
    void wakeEveryone();
    void learnTimerLateness (Clock::duration lateness);
    template <typename Change>
    void changeDevice (int deviceIndex, Change change);

    void writeDumps() const;
    bool writeState() const;

    std::mutex mutex;
    std::condition_variable changed; // a close, a device leaving or arriving by hand, a reset
    // Readers of one device, woken by a write to it: with several devices on the bus, a write
    // to one must not wake the readers of all. Kept for as long as the bus, as readers may wait
    // on them across a reset.
    std::vector<std::unique_ptr<std::condition_variable>> reportWaiters;
    Config config;
    std::vector<std::unique_ptr<SimDevice>> devices;
    std::vector<std::unique_ptr<hid_device_>> handles;
    uint64_t epoch = 0;
    int nextPathNumber = 0;
    int initCalls = 0, exitCalls = 0, invalidHandleUses = 0, peakOpenHandles = 0;
    std::wstring globalError = L"Success";
    Clock::duration timerLateness {}; // how late a timed wait has lately woken up
    std::optional<TimePoint> virtualTime; // set: the bus runs in virtual time
};
} // namespace QuellonSim
