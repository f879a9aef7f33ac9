#include "sim/SimBus.h"
#include "sim/QuellonSim.h"
#include "sim/SimStateFile.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace QuellonSim
{
namespace
{
    const wchar_t* const notConnected = L"The device is not connected.";

    /** A report that reaches the host wakes a reader blocked on its hidraw node at once. Here
        a report becomes due at a time instead, so the waiting reader is woken by a timer: take
        away the timer slack Linux adds to it (50 us by default), which hardware never costs. */
    void wakeOnTimeLikeAnInterrupt()
    {
#if defined(__linux__)
        thread_local const bool done = prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        (void) done;
#endif
    }

    char* copyString (const std::string& text)
    {
        auto* copy = new char[text.size() + 1];
        std::memcpy (copy, text.c_str(), text.size() + 1);
        return copy;
    }

    wchar_t* copyString (const std::wstring& text)
    {
        auto* copy = new wchar_t[text.size() + 1];
        std::wmemcpy (copy, text.c_str(), text.size() + 1);
        return copy;
    }

    std::wstring productNameFor (const SimDevice& device)
    {
        return device.getMode() == SimDevice::Mode::bootloader ? L"Quellon Bootloader" : L"Quellon";
    }

    // As hidapi's hidraw back end words it.
    std::wstring failedToOpen (const std::string& path, const wchar_t* why)
    {
        return L"Failed to open a device with path '" + std::wstring (path.begin(), path.end()) + L"': " + why;
    }

    std::string busNameOfThisProcess()
    {
#if defined(_WIN32)
        return "sim-" + std::to_string (_getpid());
#else
        return "sim-" + std::to_string (getpid());
#endif
    }

    void fillInfo (hid_device_info& info, const SimDevice& device)
    {
        info.vendor_id = SimDevice::vendorId;
        info.product_id = device.getProductId();
        info.release_number = device.getReleaseNumber();
        info.usage_page = 0xFF00;
        info.usage = 0x0001;
        info.interface_number = 0;
        info.next = nullptr;
        info.bus_type = HID_API_BUS_USB;
    }
} // namespace

SimBus& SimBus::getInstance()
{
    static SimBus bus;
    return bus;
}

SimBus::SimBus()
{
    reset (configFromEnvironment());
}

SimBus::~SimBus()
{
    const std::lock_guard<std::mutex> guard (mutex);
    writeDumps();
    writeState();
}

void SimBus::reset (const Config& newConfig)
{
    const std::lock_guard<std::mutex> guard (mutex);
    config = newConfig;

    if (config.busName.empty())
        config.busName = busNameOfThisProcess();

    ++epoch;
    createDevices (timeNow());

    initCalls = exitCalls = invalidHandleUses = peakOpenHandles = 0;
    globalError = L"Success";
    wakeEveryone();
}

void SimBus::createDevices (TimePoint now)
{
    std::vector<SimStateFile::Device> saved;

    if (! config.statePath.empty())
        SimStateFile::read (config.statePath, saved);

    devices.clear();

    for (size_t index = 0; index < config.devices.size(); ++index)
    {
        devices.push_back (std::make_unique<SimDevice> ((int) index, config.devices[index], config, now));

        if (index < saved.size())
            devices.back()->restore (saved[index], now);
    }

    nextPathNumber = (int) devices.size();
    catchUp (now);
}

int SimBus::init()
{
    const std::lock_guard<std::mutex> guard (mutex);
    ++initCalls;
    return 0;
}

int SimBus::shutDown()
{
    // No dump here: hid_exit runs on the client's thread while its owner waits at most
    // 100 ms for it, and formatting a whole flash takes about that long.
    const std::lock_guard<std::mutex> guard (mutex);
    ++exitCalls;
    return 0;
}

void SimBus::catchUp (TimePoint now)
{
    std::vector<SimDevice*> arriving;

    for (auto& device : devices)
        if (device->isArrivalDue (now))
            arriving.push_back (device.get());

    std::stable_sort (arriving.begin(), arriving.end(), [] (const SimDevice* a, const SimDevice* b)
                      { return a->getArrivalTime() < b->getArrivalTime(); });

    for (auto* device : arriving)
        device->arrive (nextPathNumber);
}

hid_device_info* SimBus::enumerate (unsigned short vendorId, unsigned short productId)
{
    const std::lock_guard<std::mutex> guard (mutex);
    catchUp (timeNow());

    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;

    for (const auto& device : devices)
    {
        if (! device->isPresent()
            || (vendorId != 0 && vendorId != SimDevice::vendorId)
            || (productId != 0 && productId != device->getProductId()))
            continue;

        auto* info = new hid_device_info {};
        fillInfo (*info, *device);
        info->path = device->getConfig().reportsPath ? copyString (device->getPath()) : nullptr;
        info->serial_number = copyString (device->getSerialNumber());
        info->manufacturer_string = copyString (std::wstring (L"Vantorel"));
        info->product_string = copyString (productNameFor (*device));

        *tail = info;
        tail = &info->next;
    }

    if (first == nullptr)
        globalError = L"No HID devices with requested VID/PID found in the system.";

    return first;
}

void SimBus::freeEnumeration (hid_device_info* list)
{
    while (list != nullptr)
    {
        auto* next = list->next;
        delete[] list->path;
        delete[] list->serial_number;
        delete[] list->manufacturer_string;
        delete[] list->product_string;
        delete list;
        list = next;
    }
}

template <typename Match>
int SimBus::findPresentDevice (Match match) const
{
    for (int index = 0; index < (int) devices.size(); ++index)
        if (devices[(size_t) index]->isPresent() && match (*devices[(size_t) index]))
            return index;

    return -1;
}

hid_device* SimBus::open (unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber)
{
    std::unique_lock<std::mutex> lock (mutex);
    catchUp (timeNow());

    const auto index = findPresentDevice ([&] (const SimDevice& device)
                                          { return (vendorId == 0 || vendorId == SimDevice::vendorId)
                                                   && (productId == 0 || productId == device.getProductId())
                                                   && (serialNumber == nullptr || device.getSerialNumber() == serialNumber); });

    if (index < 0)
    {
        globalError = L"Device not found";
        return nullptr;
    }

    return openDevice (lock, index);
}

hid_device* SimBus::openPath (const char* path)
{
    std::unique_lock<std::mutex> lock (mutex);
    catchUp (timeNow());

    // A path is good for one appearance only: after re-enumeration the node has another number.
    const auto index = path == nullptr ? -1 : findPresentDevice ([&] (const SimDevice& device)
                                                                 { return device.getPath() == path; });

    if (index < 0)
    {
        globalError = failedToOpen (path != nullptr ? path : "", L"No such file or directory");
        return nullptr;
    }

    return openDevice (lock, index);
}

hid_device* SimBus::openDevice (std::unique_lock<std::mutex>& lock, int deviceIndex)
{
    const auto& device = *devices[(size_t) deviceIndex];
    const auto path = device.getPath();

    const auto accessFrom = device.getArrivalTime() + std::chrono::milliseconds (device.getConfig().accessAfterMs);

    if (! device.getConfig().opens || Clock::now() < accessFrom)
    {
        globalError = failedToOpen (path, L"Permission denied");
        return nullptr;
    }

    const auto busEpoch = epoch;
    const auto generation = device.getGeneration();
    const auto delay = std::chrono::milliseconds (std::max (device.getConfig().openDelayMs, 0));

    waitUntil (lock, timeNow() + delay, [&]
               { return ! isSameAppearance (deviceIndex, busEpoch, generation); });
    catchUp (timeNow());

    if (! isSameAppearance (deviceIndex, busEpoch, generation))
    {
        globalError = failedToOpen (path, L"No such device");
        return nullptr;
    }

    return createHandle (deviceIndex);
}

bool SimBus::isSameAppearance (int deviceIndex, uint64_t busEpoch, uint32_t generation) const
{
    if (busEpoch != epoch)
        return false;

    const auto& device = *devices[(size_t) deviceIndex];
    return device.getGeneration() == generation && device.isPresent();
}

hid_device* SimBus::createHandle (int deviceIndex)
{
    const auto& device = *devices[(size_t) deviceIndex];

    auto handle = std::make_unique<hid_device_>();
    handle->deviceIndex = deviceIndex;
    handle->generation = device.getGeneration();
    handle->busEpoch = epoch;
    handle->path = device.getPath();
    handle->serialNumber = device.getSerialNumber();
    handle->manufacturer = L"Vantorel";
    handle->product = productNameFor (device);
    handle->lastError = L"Success";

    fillInfo (handle->info, device);
    handle->info.path = handle->path.data();
    handle->info.serial_number = handle->serialNumber.data();
    handle->info.manufacturer_string = handle->manufacturer.data();
    handle->info.product_string = handle->product.data();

    handles.push_back (std::move (handle));
    peakOpenHandles = std::max (peakOpenHandles, countOpenHandles());
    globalError = L"Success";
    return handles.back().get();
}

hid_device_* SimBus::lookUpHandle (hid_device* handle)
{
    for (auto& candidate : handles)
        if (candidate.get() == handle && ! candidate->closed)
            return candidate.get();

    return nullptr;
}

hid_device_* SimBus::findHandle (hid_device* handle)
{
    auto* known = lookUpHandle (handle);

    if (known == nullptr)
        ++invalidHandleUses;

    return known;
}

SimDevice* SimBus::liveDevice (const hid_device_& handle)
{
    if (handle.busEpoch != epoch)
        return nullptr;

    auto* device = devices[(size_t) handle.deviceIndex].get();

    if (device->getGeneration() != handle.generation || ! device->isPresent())
        return nullptr;

    return device;
}

bool SimBus::isConnected (hid_device* handle)
{
    const auto* known = lookUpHandle (handle);
    return known != nullptr && liveDevice (*known) != nullptr;
}

void SimBus::close (hid_device* handle)
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (auto* known = findHandle (handle))
        known->closed = true;

    wakeEveryone();
}

SimDevice* SimBus::connectedDevice (hid_device* handle, int& failure)
{
    auto* known = findHandle (handle);

    if (known == nullptr)
    {
        failure = -1;
        return nullptr;
    }

    auto* device = liveDevice (*known);

    if (device == nullptr)
        failure = failOnDevice (handle, notConnected);

    return device;
}

template <typename Stop>
void SimBus::waitUntil (std::unique_lock<std::mutex>& lock, TimePoint until, Stop stopEarly)
{
    // In virtual time the call simply takes its time: nothing else can happen meanwhile, as
    // the one thread that could make it happen is the one in this call.
    if (virtualTime.has_value())
        virtualTime = std::max (*virtualTime, until);
    else if (timeNow() < until)
        changed.wait_until (lock, until, stopEarly);
}

int SimBus::write (hid_device* handle, const unsigned char* data, size_t length)
{
    std::unique_lock<std::mutex> lock (mutex);
    catchUp (timeNow());

    int failure = 0;
    auto* device = connectedDevice (handle, failure);

    if (device == nullptr)
        return failure;

    // hidraw sends exactly what it is given, and the device drops anything but a whole report.
    if (data == nullptr || length != SimDevice::writeLength)
    {
        device->countRejectedWrite();
        return failOnDevice (handle, L"Not a whole output report: the device takes 65 bytes (report number 0 and 64 data bytes).");
    }

    // Like hidraw, the write returns only once the device has taken the report.
    waitUntil (lock, timeNow() + device->getWriteBlockTime(), [&]
               { return ! isConnected (handle); });

    const auto now = timeNow();
    catchUp (now);
    device = connectedDevice (handle, failure);

    if (device == nullptr)
        return failure;

    if (device->refusesWrites (now))
    {
        device->countRejectedWrite();
        return failOnDevice (handle, L"Connection timed out");
    }

    device->receiveWrite (data, now);
    reportWaitersOf (lookUpHandle (handle)->deviceIndex).notify_all();
    return (int) length;
}

int SimBus::read (hid_device* handle, unsigned char* data, size_t length, std::optional<int> timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto waitMs = timeoutMs.value_or (handleTimeout (handle));
    const auto deadline = waitMs < 0 ? std::nullopt : std::optional<TimePoint> (timeNow() + std::chrono::milliseconds (waitMs));

    for (;;)
    {
        const auto now = timeNow();
        catchUp (now);

        int failure = 0;
        auto* device = connectedDevice (handle, failure);

        if (device == nullptr)
            return failure;

        if (length == 0)
            return 0;

        if (const auto count = takeReport (*device, data, length, now); count > 0)
            return count;

        if ((deadline.has_value() && now >= *deadline) || virtualTime.has_value())
            return 0;

        waitForNextReport (lock, *device, lookUpHandle (handle)->deviceIndex, deadline);
    }
}

int SimBus::handleTimeout (hid_device* handle)
{
    const auto* known = lookUpHandle (handle);
    return known == nullptr || known->nonBlocking ? 0 : -1;
}

int SimBus::takeReport (SimDevice& device, unsigned char* data, size_t length, TimePoint now)
{
    std::vector<uint8_t> report;

    if (! device.takeInputReport (now, report))
        return 0;

    const auto count = std::min (length, report.size());
    std::memcpy (data, report.data(), count);
    return (int) count;
}

std::condition_variable& SimBus::reportWaitersOf (int deviceIndex)
{
    while ((int) reportWaiters.size() <= deviceIndex)
        reportWaiters.push_back (std::make_unique<std::condition_variable>());

    return *reportWaiters[(size_t) deviceIndex];
}

void SimBus::wakeEveryone()
{
    changed.notify_all();

    for (auto& waiters : reportWaiters)
        waiters->notify_all();
}

void SimBus::waitForNextReport (std::unique_lock<std::mutex>& lock, const SimDevice& device, int deviceIndex, std::optional<TimePoint> deadline)
{
    auto& waiters = reportWaitersOf (deviceIndex);

    // Due times are known, so the wait ends when the next report is due; a write, a close,
    // an unplug or a reset wakes it earlier.
    auto wakeAt = device.nextReportDue();

    if (deadline.has_value())
        wakeAt = wakeAt.has_value() ? std::min (*wakeAt, *deadline) : *deadline;

    if (! wakeAt.has_value())
    {
        waiters.wait (lock);
        return;
    }

    // A timer wakes a thread late, by tens of microseconds on a busy or virtual machine; the
    // interrupt that brings a real report does not. So the timer is set early by about the
    // least it has lately been late, and the few microseconds left, when there are any, are
    // waited out on the clock (a yield would cost a system call each time round): never past
    // the due time by much, and never before it.
    wakeOnTimeLikeAnInterrupt();
    const auto timerAt = *wakeAt - timerLateness;

    if (Clock::now() < timerAt)
    {
        if (waiters.wait_until (lock, timerAt) == std::cv_status::timeout)
            learnTimerLateness (Clock::now() - timerAt);

        return; // the caller looks again
    }

    lock.unlock();

    while (Clock::now() < *wakeAt)
    {
    }

    lock.lock();
}

void SimBus::learnTimerLateness (Clock::duration lateness)
{
    // Follows the low end of the lateness seen: quick to come down, slow to go up, so that a
    // wait seldom ends early enough to need waiting out, and then only briefly.
    constexpr auto mostEverExpected = std::chrono::microseconds (500);
    const auto sample = std::clamp<Clock::duration> (lateness, Clock::duration::zero(), mostEverExpected);
    timerLateness += (sample - timerLateness) / (sample < timerLateness ? 4 : 32);
}

int SimBus::setNonBlocking (hid_device* handle, int nonBlocking)
{
    const std::lock_guard<std::mutex> guard (mutex);
    auto* known = findHandle (handle);

    if (known == nullptr)
        return -1;

    known->nonBlocking = nonBlocking != 0;
    return 0;
}

int SimBus::getString (hid_device* handle, int which, wchar_t* buffer, size_t maxLength)
{
    const std::lock_guard<std::mutex> guard (mutex);
    auto* known = findHandle (handle);

    if (known == nullptr || buffer == nullptr || maxLength == 0)
        return -1;

    const auto& text = which == 0 ? known->manufacturer : which == 1 ? known->product
                                                                     : known->serialNumber;
    const auto count = std::min (text.size(), maxLength - 1);
    std::wmemcpy (buffer, text.c_str(), count);
    buffer[count] = L'\0';
    return 0;
}

hid_device_info* SimBus::getDeviceInfo (hid_device* handle)
{
    const std::lock_guard<std::mutex> guard (mutex);
    auto* known = findHandle (handle);
    return known != nullptr ? &known->info : nullptr;
}

int SimBus::fail (hid_device* handle, const wchar_t* why)
{
    const std::lock_guard<std::mutex> guard (mutex);
    return failOnDevice (handle, why);
}

int SimBus::failOnDevice (hid_device* handle, const wchar_t* why)
{
    for (auto& candidate : handles)
        if (candidate.get() == handle)
            candidate->lastError = why;

    return -1;
}

const wchar_t* SimBus::error (hid_device* handle)
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (handle == nullptr)
        return globalError.c_str();

    for (auto& candidate : handles)
        if (candidate.get() == handle)
            return candidate->lastError.c_str();

    return L"Unknown device handle";
}

template <typename Change>
void SimBus::changeDevice (int deviceIndex, Change change)
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto now = timeNow();
    catchUp (now);

    if (deviceIndex < 0 || deviceIndex >= (int) devices.size())
        return;

    change (*devices[(size_t) deviceIndex], now);
    wakeEveryone();
}

void SimBus::unplug (int deviceIndex)
{
    changeDevice (deviceIndex, [] (SimDevice& device, TimePoint now)
                  {
                      if (device.isPresent())
                          device.unplug (now); });
}

void SimBus::plugIn (int deviceIndex, bool inBootloader)
{
    changeDevice (deviceIndex, [&] (SimDevice& device, TimePoint now)
                  { device.plugIn (inBootloader ? SimDevice::Mode::bootloader : SimDevice::Mode::application, now, nextPathNumber); });
}

void SimBus::setOpens (int deviceIndex, bool opens)
{
    changeDevice (deviceIndex, [opens] (SimDevice& device, TimePoint)
                  { device.setOpens (opens); });
}

std::string SimBus::locationOf (const std::string& path)
{
    const std::lock_guard<std::mutex> guard (mutex);
    catchUp (timeNow());

    const auto index = path.empty() ? -1 : findPresentDevice ([&] (const SimDevice& device)
                                                              { return device.getPath() == path; });

    return index < 0 ? std::string() : locationOfDevice (*devices[(size_t) index]);
}

std::string SimBus::locationOfDevice (const SimDevice& device) const
{
    if (! device.getConfig().reportsLocation)
        return {};

    return config.busName + "/" + device.getUsbPort();
}

bool SimBus::saveState()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return writeState();
}

SimBus::TimePoint SimBus::timeNow() const
{
    return virtualTime.value_or (Clock::now());
}

void SimBus::useVirtualClock()
{
    const std::lock_guard<std::mutex> guard (mutex);
    virtualTime = TimePoint {};
}

void SimBus::useRealClock()
{
    const std::lock_guard<std::mutex> guard (mutex);
    virtualTime.reset();
}

SimBus::Clock::duration SimBus::virtualNow()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return virtualTime.value_or (TimePoint {}).time_since_epoch();
}

void SimBus::advanceTo (Clock::duration sinceStart)
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (! virtualTime.has_value() || TimePoint (sinceStart) <= *virtualTime)
        return;

    virtualTime = TimePoint (sinceStart);
    catchUp (*virtualTime);
}

std::optional<SimBus::Clock::duration> SimBus::nextEventTime()
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto from = timeNow();
    std::optional<TimePoint> next;

    for (const auto& device : devices)
        if (const auto change = device->nextChange (from); change.has_value() && (! next.has_value() || *change < *next))
            next = change;

    if (! next.has_value())
        return std::nullopt;

    return next->time_since_epoch();
}

SimDevice* SimBus::findDevice (int index)
{
    catchUp (timeNow());

    if (index < 0 || index >= (int) devices.size())
        return nullptr;

    return devices[(size_t) index].get();
}

int SimBus::countOpenHandles (int deviceIndex) const
{
    return (int) std::count_if (handles.begin(), handles.end(), [&] (const auto& handle)
                                { return ! handle->closed && handle->busEpoch == epoch && handle->deviceIndex == deviceIndex; });
}

int SimBus::countOpenHandles() const
{
    return (int) std::count_if (handles.begin(), handles.end(), [&] (const auto& handle)
                                { return ! handle->closed && handle->busEpoch == epoch; });
}

void SimBus::writeDumps() const
{
    if (config.dumpPath.empty())
        return;

    for (size_t index = 0; index < devices.size(); ++index)
    {
        const auto path = index == 0 ? config.dumpPath : config.dumpPath + "." + std::to_string (index);
        writeDump (devices[index]->getFlash().programmedBytes(), path);
    }
}

bool SimBus::writeState() const
{
    if (config.statePath.empty())
        return false;

    std::vector<SimStateFile::Device> states;

    for (const auto& device : devices)
        states.push_back (device->savedState());

    return SimStateFile::write (config.statePath, states);
}
} // namespace QuellonSim
