/*
 * Answers a test's questions about one simulated device and carries out its changes to it. Queries
 * go through ask() and changes through change(), and both pick their target the same way: the
 * test's own SimUnits if the probe was given some, the process-wide SimBus otherwise. The probe
 * holds an index, not a device pointer, and looks the unit up afresh in each call. Two calls in a
 * row are therefore two separate looks, and on the bus the device may change in between.
 */
#include "sim/SimDeviceProbe.h"
#include "sim/QuellonSim.h"
#include "sim/SimBus.h"
#include "sim/SimUnits.h"

namespace QuellonSim
{
// Runs query on the device and returns its result by value, or fallback when the index is out of
// range or the unit there was removed. A unit that is merely off the bus still exists, so query
// runs on it and has to check isPresent() itself where that matters.
template <typename Result, typename Query>
Result SimDeviceProbe::ask (Result fallback, Query query) const
{
    const auto look = [&] (const SimUnits& all)
    {
        const auto* device = all.findUnit (index);
        return device != nullptr ? query (*device) : fallback;
    };

    if (units != nullptr)
        return look (*units);

    return SimBus::getInstance().inspect (look);
}

// Const although it alters the units: they are reached through a pointer or the bus, and the probe
// itself stays as it was. The test's own units supply the time of the change themselves; on the
// bus, SimBus does.
template <typename Change>
void SimDeviceProbe::change (Change changeUnits) const
{
    if (units != nullptr)
        changeUnits (*units, units->getTime());
    else
        SimBus::getInstance().change (changeUnits);
}

bool SimDeviceProbe::exists() const
{
    return ask (false, [] (const SimDevice&)
                { return true; });
}

bool SimDeviceProbe::isPresent() const
{
    return ask (false, [] (const SimDevice& d)
                { return d.isPresent(); });
}

bool SimDeviceProbe::isInBootloader() const
{
    return ask (false, [] (const SimDevice& d)
                { return d.getMode() == SimDevice::Mode::bootloader; });
}

DeviceMode SimDeviceProbe::mode() const
{
    return ask (DeviceMode::absent, [] (const SimDevice& d)
                { return d.getMode(); });
}

std::string SimDeviceProbe::path() const
{
    return ask (std::string(), [] (const SimDevice& d)
                { return d.getPath(); });
}

std::wstring SimDeviceProbe::serialNumber() const
{
    return ask (std::wstring(), [] (const SimDevice& d)
                { return d.getSerialNumber(); });
}

// Goes round ask() because the answer needs the whole SimUnits, whose config holds the bus name.
// It is empty for a missing unit and for one configured not to report its location.
std::string SimDeviceProbe::location() const
{
    const auto look = [this] (const SimUnits& all)
    { return all.locationOfUnit (index); };
    return units != nullptr ? look (*units) : SimBus::getInstance().inspect (look);
}

uint16_t SimDeviceProbe::releaseNumber() const
{
    return ask ((uint16_t) 0, [] (const SimDevice& d)
                { return d.isPresent() ? d.getReleaseNumber() : (uint16_t) 0; });
}

uint16_t SimDeviceProbe::productId() const
{
    return ask ((uint16_t) 0, [] (const SimDevice& d)
                { return d.isPresent() ? d.getProductId() : (uint16_t) 0; });
}

// Counts by unit index, not by appearance: open, unplug, plug in and open again without closing
// gives 2.
int SimDeviceProbe::openHandles() const
{
    const auto look = [this] (const SimUnits& all)
    { return all.countOpenHandles (index); };
    return units != nullptr ? look (*units) : SimBus::getInstance().inspect (look);
}

// A missing unit reads 0xff, just like an address outside the flash; exists() tells the two apart.
uint8_t SimDeviceProbe::flashByte (uint32_t address) const
{
    return ask ((uint8_t) 0xff, [address] (const SimDevice& d)
                { return d.getFlash().read (address); });
}

std::map<uint32_t, uint8_t> SimDeviceProbe::programmedBytes() const
{
    return ask (std::map<uint32_t, uint8_t> {}, [] (const SimDevice& d)
                { return d.getFlash().programmedBytes(); });
}

size_t SimDeviceProbe::programmedByteCount() const
{
    return ask ((size_t) 0, [] (const SimDevice& d)
                { return d.getFlash().programmedByteCount(); });
}

// The bytes are copied out first, so the file is written after the look at the units has ended.
// The qualified name is needed because plain writeDump would mean this member.
bool SimDeviceProbe::writeDump (const std::string& path) const
{
    return QuellonSim::writeDump (programmedBytes(), path);
}

int SimDeviceProbe::eraseCount() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getFlash().getEraseCount(); });
}

size_t SimDeviceProbe::norFaultCount() const
{
    return ask ((size_t) 0, [] (const SimDevice& d)
                { return d.getFlash().getNorFaultCount(); });
}

size_t SimDeviceProbe::outOfFlashBytes() const
{
    return ask ((size_t) 0, [] (const SimDevice& d)
                { return d.getCounters().outOfFlashBytes; });
}

uint32_t SimDeviceProbe::extendedAddress() const
{
    return ask ((uint32_t) 0, [] (const SimDevice& d)
                { return d.getExtendedAddress(); });
}

int SimDeviceProbe::commandsReceived() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().commands; });
}

int SimDeviceProbe::commandsReceived (uint8_t code) const
{
    return ask (0, [code] (const SimDevice& d)
                { return d.getCounters().received[code]; });
}

int SimDeviceProbe::commandsWritten (uint8_t code) const
{
    return ask (0, [code] (const SimDevice& d)
                { return d.getCounters().written[code]; });
}

int SimDeviceProbe::answersSent (uint8_t code) const
{
    return ask (0, [code] (const SimDevice& d)
                { return d.getCounters().answered[code]; });
}

int SimDeviceProbe::droppedAnswers() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().droppedAnswers; });
}

int SimDeviceProbe::programCommandsHandled() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().programCommandsHandled; });
}

int SimDeviceProbe::malformedFrames() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().malformedFrames; });
}

int SimDeviceProbe::rejectedCommands() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().rejectedCommands; });
}

int SimDeviceProbe::enterBootloaderRequests() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().enterBootloaderRequests; });
}

int SimDeviceProbe::cablePulls() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().cablePulls; });
}

int SimDeviceProbe::runCommands() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().runCommands; });
}

std::vector<uint8_t> SimDeviceProbe::lastApplicationWrite() const
{
    return ask (std::vector<uint8_t> {}, [] (const SimDevice& d)
                { return d.getCounters().lastApplicationWrite; });
}

int SimDeviceProbe::writesRejected() const
{
    return ask (0, [] (const SimDevice& d)
                { return d.getCounters().writesRejected; });
}

void SimDeviceProbe::setOpens (bool opens)
{
    change ([this, opens] (SimUnits& all, SimUnits::Time now)
            { all.setOpens (index, opens, now); });
}

void SimDeviceProbe::unplug()
{
    change ([this] (SimUnits& all, SimUnits::Time now)
            { all.unplug (index, now); });
}

void SimDeviceProbe::plugIn (bool inBootloader)
{
    change ([this, inBootloader] (SimUnits& all, SimUnits::Time now)
            { all.plugIn (index, inBootloader, now); });
}

void SimDeviceProbe::addFault (const FaultRule& rule)
{
    change ([this, &rule] (SimUnits& all, SimUnits::Time now)
            {
                // Whatever was due up to now happens first, under the old rules, so the new rule
                // cannot affect events that belong before it.
                all.advanceTo (now);

                if (auto* device = all.findUnit (index))
                    device->addFault (rule); });
}

// Subtracts the first arrival of firstCode from the last arrival of lastCode: 2.0 s and 5.5 s give
// 3.5. The result is negative if lastCode came last before firstCode came first, and it means
// something only once both codes have been received.
double SimDeviceProbe::secondsBetween (uint8_t firstCode, uint8_t lastCode) const
{
    return ask (0.0, [=] (const SimDevice& d)
                {
                    const auto& counters = d.getCounters();
                    return std::chrono::duration<double> (counters.lastReceivedAt[lastCode] - counters.firstReceivedAt[firstCode]).count(); });
}
} // namespace QuellonSim
