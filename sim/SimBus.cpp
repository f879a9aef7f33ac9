#include "sim/SimBus.h"
#include "sim/QuellonSim.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <thread>

namespace QuellonSim
{
namespace
{
    const char* const pathPrefix = "quellon-sim:";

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

    std::wstring serialNumberFor (int deviceIndex) { return L"QSIM" + std::to_wstring (1000 + deviceIndex); }
    std::wstring productNameFor (const SimDevice& device)
    {
        return device.getMode() == SimDevice::Mode::bootloader ? L"Quellon Bootloader" : L"Quellon";
    }

    void fillInfo (hid_device_info& info, const SimDevice& device)
    {
        info.vendor_id = SimDevice::vendorId;
        info.product_id = device.getProductId();
        info.release_number = 0x0100;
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
    writeDumps();
}

void SimBus::reset (const Config& newConfig)
{
    config = newConfig;
    ++epoch;
    devices.clear();

    const auto now = SimDevice::Clock::now();

    for (const auto& deviceConfig : config.devices)
        devices.push_back (std::make_unique<SimDevice> (deviceConfig, config, now));

    initCalls = exitCalls = invalidHandleUses = 0;
    globalError = L"Success";
}

int SimBus::init()
{
    ++initCalls;
    return 0;
}

int SimBus::shutDown()
{
    // No dump here: hid_exit runs on the client's thread while its owner waits at most
    // 100 ms for it, and formatting a whole flash takes about that long.
    ++exitCalls;
    return 0;
}

std::string SimBus::pathFor (int deviceIndex)
{
    return pathPrefix + std::to_string (deviceIndex);
}

void SimBus::updateDevices (SimDevice::TimePoint now)
{
    for (auto& device : devices)
        device->update (now);
}

hid_device_info* SimBus::enumerate (unsigned short vendorId, unsigned short productId)
{
    updateDevices (SimDevice::Clock::now());

    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;

    for (int index = 0; index < (int) devices.size(); ++index)
    {
        const auto& device = *devices[(size_t) index];

        if (! device.isPresent()
            || (vendorId != 0 && vendorId != SimDevice::vendorId)
            || (productId != 0 && productId != device.getProductId()))
            continue;

        auto* info = new hid_device_info {};
        fillInfo (*info, device);
        info->path = device.getConfig().reportsPath ? copyString (pathFor (index)) : nullptr;
        info->serial_number = copyString (serialNumberFor (index));
        info->manufacturer_string = copyString (std::wstring (L"Vantorel"));
        info->product_string = copyString (productNameFor (device));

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
    updateDevices (SimDevice::Clock::now());

    for (int index = 0; index < (int) devices.size(); ++index)
    {
        const auto& device = *devices[(size_t) index];

        if (device.isPresent()
            && (vendorId == 0 || vendorId == SimDevice::vendorId)
            && (productId == 0 || productId == device.getProductId())
            && (serialNumber == nullptr || serialNumberFor (index) == serialNumber))
            return createHandle (index);
    }

    globalError = L"Device not found";
    return nullptr;
}

hid_device* SimBus::openPath (const char* path)
{
    updateDevices (SimDevice::Clock::now());

    for (int index = 0; path != nullptr && index < (int) devices.size(); ++index)
        if (pathFor (index) == path && devices[(size_t) index]->isPresent())
            return createHandle (index);

    globalError = L"Failed to open a device with path";
    return nullptr;
}

hid_device* SimBus::createHandle (int deviceIndex)
{
    const auto& device = *devices[(size_t) deviceIndex];

    if (! device.getConfig().opens)
    {
        globalError = L"Access denied";
        return nullptr;
    }

    auto handle = std::make_unique<hid_device_>();
    handle->deviceIndex = deviceIndex;
    handle->generation = device.getGeneration();
    handle->busEpoch = epoch;
    handle->path = pathFor (deviceIndex);
    handle->serialNumber = serialNumberFor (deviceIndex);
    handle->manufacturer = L"Vantorel";
    handle->product = productNameFor (device);
    handle->lastError = L"Success";

    fillInfo (handle->info, device);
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
        if (candidate.get() == handle && ! candidate->closed)
            return candidate.get();

    ++invalidHandleUses;
    return nullptr;
}

SimDevice* SimBus::liveDevice (hid_device_& handle)
{
    if (handle.busEpoch != epoch)
        return nullptr;

    auto* device = devices[(size_t) handle.deviceIndex].get();
    device->update (SimDevice::Clock::now());

    if (device->getGeneration() != handle.generation || ! device->isPresent())
        return nullptr;

    return device;
}

void SimBus::close (hid_device* handle)
{
    if (auto* known = findHandle (handle))
        known->closed = true;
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
        failure = failOnDevice (handle, L"The device is not connected.");

    return device;
}

int SimBus::write (hid_device* handle, const unsigned char* data, size_t length)
{
    int failure = 0;
    auto* device = connectedDevice (handle, failure);

    if (device == nullptr)
        return failure;

    if (data == nullptr || length == 0 || length > SimDevice::outputReportSize + 1)
        return failOnDevice (handle, L"Invalid output report length.");

    device->receiveWrite (data, length, SimDevice::Clock::now());
    return (int) length;
}

int SimBus::tryRead (hid_device* handle, unsigned char* data, size_t length)
{
    int failure = 0;
    auto* device = connectedDevice (handle, failure);

    if (device == nullptr)
        return failure;

    std::vector<uint8_t> report;

    if (length == 0 || ! device->takeInputReport (SimDevice::Clock::now(), report))
        return 0;

    const auto count = std::min (length, report.size());
    std::memcpy (data, report.data(), count);
    return (int) count;
}

int SimBus::read (hid_device* handle, unsigned char* data, size_t length, int timeoutMs)
{
    const auto deadline = SimDevice::Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));

    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard (mutex);
            const auto result = tryRead (handle, data, length);

            if (result != 0)
                return result;
        }

        if (timeoutMs == 0 || (timeoutMs > 0 && SimDevice::Clock::now() >= deadline))
            return 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

int SimBus::setNonBlocking (hid_device* handle, int nonBlocking)
{
    auto* known = findHandle (handle);

    if (known == nullptr)
        return -1;

    known->nonBlocking = nonBlocking != 0;
    return 0;
}

bool SimBus::isNonBlocking (hid_device* handle)
{
    std::lock_guard<std::mutex> guard (mutex);

    for (auto& candidate : handles)
        if (candidate.get() == handle)
            return candidate->nonBlocking;

    return false;
}

int SimBus::getString (hid_device* handle, int which, wchar_t* buffer, size_t maxLength)
{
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
    auto* known = findHandle (handle);
    return known != nullptr ? &known->info : nullptr;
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
    if (handle == nullptr)
        return globalError.c_str();

    for (auto& candidate : handles)
        if (candidate.get() == handle)
            return candidate->lastError.c_str();

    return L"Unknown device handle";
}

SimDevice* SimBus::findDevice (int index)
{
    if (index < 0 || index >= (int) devices.size())
        return nullptr;

    auto* device = devices[(size_t) index].get();
    device->update (SimDevice::Clock::now());
    return device;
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
} // namespace QuellonSim
