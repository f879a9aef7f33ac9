#include "sim/SimDeviceProbe.h"
#include "sim/QuellonSim.h"
#include "sim/SimBus.h"

namespace QuellonSim
{
namespace
{
    template <typename Result, typename Query>
    Result ask (int index, Result fallback, Query query)
    {
        auto& bus = SimBus::getInstance();
        const auto lock = bus.lock();
        const auto* device = bus.findDevice (index);
        return device != nullptr ? query (*device) : fallback;
    }
} // namespace

bool SimDeviceProbe::exists() const
{
    return ask (index, false, [] (const SimDevice&)
                { return true; });
}

bool SimDeviceProbe::isPresent() const
{
    return ask (index, false, [] (const SimDevice& d)
                { return d.isPresent(); });
}

bool SimDeviceProbe::isInBootloader() const
{
    return ask (index, false, [] (const SimDevice& d)
                { return d.getMode() == SimDevice::Mode::bootloader; });
}

DeviceMode SimDeviceProbe::mode() const
{
    return ask (index, DeviceMode::absent, [] (const SimDevice& d)
                { return d.getMode(); });
}

std::string SimDeviceProbe::path() const
{
    return ask (index, std::string(), [] (const SimDevice& d)
                { return d.getPath(); });
}

std::wstring SimDeviceProbe::serialNumber() const
{
    return ask (index, std::wstring(), [] (const SimDevice& d)
                { return d.getSerialNumber(); });
}

std::string SimDeviceProbe::location() const
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    const auto* device = bus.findDevice (index);
    return device != nullptr ? bus.locationOfDevice (*device) : std::string();
}

uint16_t SimDeviceProbe::releaseNumber() const
{
    return ask (index, (uint16_t) 0, [] (const SimDevice& d)
                { return d.isPresent() ? d.getReleaseNumber() : (uint16_t) 0; });
}

uint16_t SimDeviceProbe::productId() const
{
    return ask (index, (uint16_t) 0, [] (const SimDevice& d)
                { return d.isPresent() ? d.getProductId() : (uint16_t) 0; });
}

int SimDeviceProbe::openHandles() const
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.countOpenHandles (index);
}

uint8_t SimDeviceProbe::flashByte (uint32_t address) const
{
    return ask (index, (uint8_t) 0xff, [address] (const SimDevice& d)
                { return d.getFlash().read (address); });
}

std::map<uint32_t, uint8_t> SimDeviceProbe::programmedBytes() const
{
    return ask (index, std::map<uint32_t, uint8_t> {}, [] (const SimDevice& d)
                { return d.getFlash().programmedBytes(); });
}

size_t SimDeviceProbe::programmedByteCount() const
{
    return ask (index, (size_t) 0, [] (const SimDevice& d)
                { return d.getFlash().programmedByteCount(); });
}

bool SimDeviceProbe::writeDump (const std::string& path) const
{
    return QuellonSim::writeDump (programmedBytes(), path);
}

int SimDeviceProbe::eraseCount() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getFlash().getEraseCount(); });
}

size_t SimDeviceProbe::norFaultCount() const
{
    return ask (index, (size_t) 0, [] (const SimDevice& d)
                { return d.getFlash().getNorFaultCount(); });
}

size_t SimDeviceProbe::outOfFlashBytes() const
{
    return ask (index, (size_t) 0, [] (const SimDevice& d)
                { return d.getCounters().outOfFlashBytes; });
}

uint32_t SimDeviceProbe::extendedAddress() const
{
    return ask (index, (uint32_t) 0, [] (const SimDevice& d)
                { return d.getExtendedAddress(); });
}

int SimDeviceProbe::commandsReceived() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().commands; });
}

int SimDeviceProbe::commandsReceived (uint8_t code) const
{
    return ask (index, 0, [code] (const SimDevice& d)
                { return d.getCounters().received[code]; });
}

int SimDeviceProbe::answersSent (uint8_t code) const
{
    return ask (index, 0, [code] (const SimDevice& d)
                { return d.getCounters().answered[code]; });
}

int SimDeviceProbe::droppedAnswers() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().droppedAnswers; });
}

int SimDeviceProbe::programCommandsHandled() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().programCommandsHandled; });
}

int SimDeviceProbe::malformedFrames() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().malformedFrames; });
}

int SimDeviceProbe::rejectedCommands() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().rejectedCommands; });
}

int SimDeviceProbe::enterBootloaderRequests() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().enterBootloaderRequests; });
}

int SimDeviceProbe::runCommands() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().runCommands; });
}

std::vector<uint8_t> SimDeviceProbe::lastApplicationWrite() const
{
    return ask (index, std::vector<uint8_t> {}, [] (const SimDevice& d)
                { return d.getCounters().lastApplicationWrite; });
}

int SimDeviceProbe::writesRejected() const
{
    return ask (index, 0, [] (const SimDevice& d)
                { return d.getCounters().writesRejected; });
}

void SimDeviceProbe::setOpens (bool opens)
{
    SimBus::getInstance().setOpens (index, opens);
}

void SimDeviceProbe::unplug()
{
    SimBus::getInstance().unplug (index);
}

void SimDeviceProbe::plugIn (bool inBootloader)
{
    SimBus::getInstance().plugIn (index, inBootloader);
}

void SimDeviceProbe::addFault (const FaultRule& rule)
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();

    if (auto* device = bus.findDevice (index))
        device->addFault (rule);
}

double SimDeviceProbe::secondsBetween (uint8_t firstCode, uint8_t lastCode) const
{
    return ask (index, 0.0, [=] (const SimDevice& d)
                {
                    const auto& counters = d.getCounters();
                    return std::chrono::duration<double> (counters.lastReceivedAt[lastCode] - counters.firstReceivedAt[firstCode]).count(); });
}
} // namespace QuellonSim
