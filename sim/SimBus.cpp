#include "sim/SimBus.h"
#include "sim/QuellonSim.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#if defined(__linux__)
#include <sys/prctl.h>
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

    const wchar_t* const manufacturerName = L"Vantorel";

    // As hidapi's hidraw back end words it.
    std::wstring failedToOpen (const std::string& path, SimUnits::OpenRefusal why)
    {
        const auto* reason = why == SimUnits::OpenRefusal::permissionDenied ? L"Permission denied"
                             : why == SimUnits::OpenRefusal::noSuchDevice   ? L"No such device"
                                                                            : L"No such file or directory";
        return L"Failed to open a device with path '" + std::wstring (path.begin(), path.end()) + L"': " + reason;
    }

    void fillInfo (hid_device_info& info, const SimUnits::Appearance& appearance)
    {
        info.vendor_id = SimDevice::vendorId;
        info.product_id = appearance.productId;
        info.release_number = appearance.releaseNumber;
        info.usage_page = 0xFF00;
        info.usage = 0x0001;
        info.interface_number = 0;
        info.next = nullptr;
        info.bus_type = HID_API_BUS_USB;
    }

    bool matches (const SimUnits::Appearance& appearance, unsigned short vendorId, unsigned short productId)
    {
        return (vendorId == 0 || vendorId == SimDevice::vendorId) && (productId == 0 || productId == appearance.productId);
    }
} // namespace

SimBus& SimBus::getInstance()
{
    static SimBus bus;
    return bus;
}

SimBus::SimBus() : units (configFromEnvironment(), modelNow())
{
}

SimBus::~SimBus()
{
    const std::lock_guard<std::mutex> guard (mutex);
    units.writeDumps();
    units.saveState();
}

void SimBus::reset (const Config& newConfig)
{
    const std::lock_guard<std::mutex> guard (mutex);
    units.reset (newConfig, modelNow());
    initCalls = exitCalls = invalidHandleUses = 0;
    globalError = L"Success";
    wakeEveryone();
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

hid_device_info* SimBus::enumerate (unsigned short vendorId, unsigned short productId)
{
    const std::lock_guard<std::mutex> guard (mutex);
    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;

    for (const auto& appearance : units.enumerate (modelNow()))
    {
        if (! matches (appearance, vendorId, productId))
            continue;

        auto* info = new hid_device_info {};
        fillInfo (*info, appearance);
        info->path = appearance.reportsPath ? copyString (appearance.path) : nullptr;
        info->serial_number = copyString (appearance.serialNumber);
        info->manufacturer_string = copyString (std::wstring (manufacturerName));
        info->product_string = copyString (appearance.productName);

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

hid_device* SimBus::open (unsigned short vendorId, unsigned short productId, const wchar_t* serialNumber)
{
    std::unique_lock<std::mutex> lock (mutex);

    for (const auto& appearance : units.enumerate (modelNow()))
        if (matches (appearance, vendorId, productId) && (serialNumber == nullptr || appearance.serialNumber == serialNumber))
            return openOnPath (lock, appearance.path);

    globalError = L"Device not found";
    return nullptr;
}

hid_device* SimBus::openPath (const char* path)
{
    std::unique_lock<std::mutex> lock (mutex);
    return openOnPath (lock, path != nullptr ? path : "");
}

hid_device* SimBus::openOnPath (std::unique_lock<std::mutex>& lock, const std::string& path)
{
    const auto opening = units.beginOpen (path, modelNow());

    if (! opening.refused.has_value())
        waitUntil (lock, opening.doneAt, [&]
                   { return ! units.isStillThere (opening); });

    const auto outcome = units.finishOpen (opening, modelNow());

    if (! outcome.handle.has_value())
    {
        globalError = failedToOpen (path, outcome.refusal);
        return nullptr;
    }

    return createHandle (*outcome.handle);
}

hid_device* SimBus::createHandle (SimUnits::HandleId unitHandle)
{
    const auto appearance = units.appearanceOf (units.unitOf (unitHandle), modelNow());
    auto handle = std::make_unique<hid_device_>();
    handle->unitHandle = unitHandle;
    handle->path = appearance.path;
    handle->serialNumber = appearance.serialNumber;
    handle->manufacturer = manufacturerName;
    handle->product = appearance.productName;
    handle->lastError = L"Success";

    fillInfo (handle->info, appearance);
    handle->info.path = handle->path.data();
    handle->info.serial_number = handle->serialNumber.data();
    handle->info.manufacturer_string = handle->manufacturer.data();
    handle->info.product_string = handle->product.data();

    handles.push_back (std::move (handle));
    globalError = L"Success";
    return handles.back().get();
}

hid_device_* SimBus::findHandle (hid_device* handle)
{
    for (auto& candidate : handles)
        if (candidate.get() == handle && units.isOpen (candidate->unitHandle))
            return candidate.get();

    ++invalidHandleUses;
    return nullptr;
}

void SimBus::close (hid_device* handle)
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (auto* known = findHandle (handle))
        units.close (known->unitHandle);

    wakeEveryone();
}

template <typename Stop>
void SimBus::waitUntil (std::unique_lock<std::mutex>& lock, SimUnits::Time until, Stop stopEarly)
{
    if (modelNow() < until)
        changed.wait_until (lock, toClock (until), stopEarly);
}

int SimBus::write (hid_device* handle, const unsigned char* data, size_t length)
{
    std::unique_lock<std::mutex> lock (mutex);
    auto* known = findHandle (handle);

    if (known == nullptr)
        return -1;

    const auto unitHandle = known->unitHandle;
    const auto writing = units.beginWrite (unitHandle, data, length, modelNow());

    if (writing.result != SimUnits::WriteResult::taken)
        return failWrite (handle, writing.result);

    waitUntil (lock, writing.doneAt, [&]
               { return ! units.isConnected (unitHandle); });

    if (findHandle (handle) == nullptr)
        return -1;

    const auto outcome = units.finishWrite (unitHandle, data, modelNow());

    if (outcome.result != SimUnits::WriteResult::taken)
        return failWrite (handle, outcome.result);

    reportWaitersOf (units.unitOf (unitHandle)).notify_all();
    return (int) length;
}

int SimBus::failWrite (hid_device* handle, SimUnits::WriteResult result)
{
    switch (result)
    {
        case SimUnits::WriteResult::notWholeReport:
            return failOnDevice (handle, L"Not a whole output report: the device takes 65 bytes (report number 0 and 64 data bytes).");
        case SimUnits::WriteResult::timedOut:
            return failOnDevice (handle, L"Connection timed out");
        case SimUnits::WriteResult::notConnected:
            return failOnDevice (handle, notConnected);
        case SimUnits::WriteResult::closedHandle:
        case SimUnits::WriteResult::taken:
            break;
    }

    return -1;
}

int SimBus::read (hid_device* handle, unsigned char* data, size_t length, std::optional<int> timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    auto* known = findHandle (handle);

    if (known == nullptr)
        return -1;

    const auto unitHandle = known->unitHandle;
    const auto waitMs = timeoutMs.value_or (known->nonBlocking ? 0 : -1);
    const auto deadline = waitMs < 0 ? std::nullopt : std::optional<TimePoint> (Clock::now() + std::chrono::milliseconds (waitMs));
    std::vector<uint8_t> report;

    for (;;)
    {
        const auto now = modelNow();
        units.advanceTo (now);

        if (findHandle (handle) == nullptr)
            return -1;

        if (! units.isConnected (unitHandle))
            return failOnDevice (handle, notConnected);

        if (length == 0)
            return 0;

        if (units.read (unitHandle, now, report) == SimUnits::ReadResult::report)
        {
            const auto count = std::min (length, report.size());
            std::memcpy (data, report.data(), count);
            return (int) count;
        }

        if (deadline.has_value() && toClock (now) >= *deadline)
            return 0;

        waitForNextReport (lock, unitHandle, deadline);
    }
}

std::condition_variable& SimBus::reportWaitersOf (int unitIndex)
{
    while ((int) reportWaiters.size() <= unitIndex)
        reportWaiters.push_back (std::make_unique<std::condition_variable>());

    return *reportWaiters[(size_t) unitIndex];
}

void SimBus::wakeEveryone()
{
    changed.notify_all();

    for (auto& waiters : reportWaiters)
        waiters->notify_all();
}

void SimBus::waitForNextReport (std::unique_lock<std::mutex>& lock, SimUnits::HandleId unitHandle, std::optional<TimePoint> deadline)
{
    auto& waiters = reportWaitersOf (units.unitOf (unitHandle));

    // Due times are known, so the wait ends when the next report is due; a write, a close,
    // an unplug or a reset wakes it earlier.
    std::optional<TimePoint> wakeAt;

    if (const auto due = units.nextReportDue (unitHandle))
        wakeAt = toClock (*due);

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

std::vector<FoundQuellon> SimBus::enumerate()
{
    const std::lock_guard<std::mutex> guard (mutex);
    std::vector<FoundQuellon> found;

    for (const auto& appearance : units.enumerate (modelNow()))
        found.push_back (foundQuellonOf (appearance));

    return found;
}

SimUnits::OpenOutcome SimBus::open (const std::string& path)
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto opening = units.beginOpen (path, modelNow());

    if (! opening.refused.has_value())
        waitUntil (lock, opening.doneAt, [&]
                   { return ! units.isStillThere (opening); });

    return units.finishOpen (opening, modelNow());
}

bool SimBus::isUsable (HandleId handle)
{
    if (units.isOpen (handle))
        return true;

    ++invalidHandleUses;
    return false;
}

void SimBus::close (HandleId handle)
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (isUsable (handle))
        units.close (handle);

    wakeEveryone();
}

SimUnits::WriteResult SimBus::write (HandleId handle, const uint8_t* data, size_t length)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (! isUsable (handle))
        return SimUnits::WriteResult::closedHandle;

    const auto writing = units.beginWrite (handle, data, length, modelNow());

    if (writing.result != SimUnits::WriteResult::taken)
        return writing.result;

    waitUntil (lock, writing.doneAt, [&]
               { return ! units.isConnected (handle); });

    if (! isUsable (handle))
        return SimUnits::WriteResult::closedHandle;

    const auto outcome = units.finishWrite (handle, data, modelNow());

    if (outcome.result == SimUnits::WriteResult::taken)
        reportWaitersOf (units.unitOf (handle)).notify_all();

    return outcome.result;
}

int SimBus::read (HandleId handle, uint8_t* data, size_t length, std::chrono::milliseconds maxWait)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (! isUsable (handle))
        return -1;

    const auto deadline = maxWait.count() < 0 ? std::nullopt : std::optional<TimePoint> (Clock::now() + maxWait);
    std::vector<uint8_t> report;

    for (;;)
    {
        const auto now = modelNow();
        units.advanceTo (now);

        if (! isUsable (handle) || ! units.isConnected (handle))
            return -1;

        if (length == 0)
            return 0;

        if (units.read (handle, now, report) == SimUnits::ReadResult::report)
        {
            const auto count = std::min (length, report.size());
            std::memcpy (data, report.data(), count);
            return (int) count;
        }

        if (deadline.has_value() && toClock (now) >= *deadline)
            return 0;

        waitForNextReport (lock, handle, deadline);
    }
}

bool SimBus::discardInput (HandleId handle)
{
    const std::lock_guard<std::mutex> guard (mutex);
    return isUsable (handle) && units.discardInput (handle, modelNow());
}

std::string SimBus::locationOf (const std::string& path)
{
    const std::lock_guard<std::mutex> guard (mutex);
    return units.locationOf (path, modelNow());
}

bool SimBus::saveState()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return units.saveState();
}

int SimBus::getInitCalls()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return initCalls;
}

int SimBus::getExitCalls()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return exitCalls;
}

int SimBus::getInvalidHandleUses()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return invalidHandleUses;
}
} // namespace QuellonSim
