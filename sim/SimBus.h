#pragma once

#include "sim/SimConfig.h"
#include "sim/SimDevice.h"

#include <hidapi.h>
#include <memory>
#include <mutex>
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
        behind one mutex. The hidapi entry points and the test API both come through here. */
class SimBus
{
public:
    static SimBus& getInstance();
    ~SimBus();

    void reset (const Config& newConfig);

    // hidapi; callers hold the lock, except for read() and isNonBlocking(), which take it
    int init();
    int shutDown();
    hid_device_info* enumerate (unsigned short vendorId, unsigned short productId);
    static void freeEnumeration (hid_device_info* list);
    hid_device* open (unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber);
    hid_device* openPath (const char* path);
    void close (hid_device* handle);
    int write (hid_device* handle, const unsigned char* data, size_t length);
    int read (hid_device* handle, unsigned char* data, size_t length, int timeoutMs);
    int setNonBlocking (hid_device* handle, int nonBlocking);
    bool isNonBlocking (hid_device* handle);
    int getString (hid_device* handle, int which, wchar_t* buffer, size_t maxLength);
    hid_device_info* getDeviceInfo (hid_device* handle);
    int failOnDevice (hid_device* handle, const wchar_t* why);
    const wchar_t* error (hid_device* handle);

    // inspection and control; callers hold the lock
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex> (mutex); }
    SimDevice* findDevice (int index);
    int getDeviceCount() const noexcept { return (int) devices.size(); }
    int getInitCalls() const noexcept { return initCalls; }
    int getExitCalls() const noexcept { return exitCalls; }
    int getInvalidHandleUses() const noexcept { return invalidHandleUses; }
    int countOpenHandles (int deviceIndex) const;
    int countOpenHandles() const;

    void writeDumps() const;

private:
    SimBus();

    static std::string pathFor (int deviceIndex);
    void updateDevices (SimDevice::TimePoint now);
    hid_device* createHandle (int deviceIndex);
    hid_device_* findHandle (hid_device* handle);
    SimDevice* liveDevice (hid_device_& handle);
    /** The device behind an open handle; null, with the result to return in failure, otherwise. */
    SimDevice* connectedDevice (hid_device* handle, int& failure);
    int tryRead (hid_device* handle, unsigned char* data, size_t length);

    std::mutex mutex;
    Config config;
    std::vector<std::unique_ptr<SimDevice>> devices;
    std::vector<std::unique_ptr<hid_device_>> handles;
    uint64_t epoch = 0;
    int initCalls = 0, exitCalls = 0, invalidHandleUses = 0;
    std::wstring globalError = L"Success";
};
} // namespace QuellonSim
