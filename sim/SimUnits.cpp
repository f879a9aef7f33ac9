/*
 * Plays a bus of simulated devices: it owns the units and the handles opened on them, and moves
 * them through time. It reads no clock; callers pass in now, and most calls first run advanceTo()
 * so that overdue writes and arrivals happen before the call's own work. Opens and writes come in
 * two halves, begin and finish, so that a caller can let the delay pass in between, while open()
 * and write() do both at once. A handle remembers the epoch and the unit's generation, which is
 * how one from before a reset or a replug is recognised as stale.
 */
#include "sim/SimUnits.h"
#include "sim/QuellonSim.h"
#include "sim/SimStateFile.h"

#include <algorithm>
#include <utility>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace QuellonSim
{
namespace
{
    // The process id tells apart the buses of processes running side by side: process 4242 gets
    // "sim-4242".
    std::string busNameOfThisProcess()
    {
#if defined(_WIN32)
        return "sim-" + std::to_string (_getpid());
#else
        return "sim-" + std::to_string (getpid());
#endif
    }
} // namespace

SimUnits::SimUnits (const Config& newConfig, Time now)
{
    reset (newConfig, now);
}

void SimUnits::reset (const Config& newConfig, Time now)
{
    config = newConfig;

    if (config.busName.empty())
        config.busName = busNameOfThisProcess();

    // Handles from before the reset stay in the map until closed, but their older epoch makes them
    // unconnected and leaves them out of the open handle counts.
    ++epoch;
    peakOpenHandles = 0;
    // The time reached never moves back, even if a reset is given an earlier now.
    steppedTo = std::max (steppedTo, now);
    createUnits (now);
}

// Saved states are matched to devices by position. With three devices configured and two saved,
// the third starts as its config says; a missing state file leaves all of them so.
void SimUnits::createUnits (Time now)
{
    std::vector<SimStateFile::Device> saved;

    if (! config.statePath.empty())
        SimStateFile::read (config.statePath, saved);

    units.clear();

    for (size_t index = 0; index < config.devices.size(); ++index)
    {
        units.push_back (std::make_unique<SimDevice> ((int) index, config.devices[index], config, at (now)));

        if (index < saved.size())
            units.back()->restore (saved[index], at (now));
    }

    // Has to be set before advanceTo(), which hands it to the units that arrive. With two units it
    // starts at 2.
    nextPathNumber = (int) units.size();
    advanceTo (now);
}

// Pending writes go out before any arrival. Arriving units are then collected and sorted, because
// path numbers are handed out in order of arrival: if unit 0 was due at 500 ms and unit 1 at 300
// ms, one step to 600 ms still lets unit 1 arrive first. The stable sort keeps index order for
// equal times.
void SimUnits::advanceTo (Time now)
{
    deliverPendingWrites (now);
    steppedTo = std::max (steppedTo, now);
    std::vector<SimDevice*> arriving;

    for (auto& unit : units)
        if (unit != nullptr && unit->isArrivalDue (at (now)))
            arriving.push_back (unit.get());

    std::stable_sort (arriving.begin(), arriving.end(), [] (const SimDevice* a, const SimDevice* b)
                      { return a->getArrivalTime() < b->getArrivalTime(); });

    for (auto* unit : arriving)
        unit->arrive (nextPathNumber);
}

void SimUnits::deliverPendingWrites (Time now)
{
    // Only hidapi's Windows writes are ever left pending: the rest pay nothing for them.
    if (! config.lateWrites)
        return;

    // Each pass delivers the one earliest due write over all handles, stamped with its own doneAt
    // and not with now: writes due at 100 and 150 ms arrive at those times even in a single step
    // to 400 ms. Looking only at the front of each queue is enough, as beginWrite() queues in time
    // order. The connection is checked again for each write, since an earlier one may have changed
    // the unit.
    for (;;)
    {
        Handle* earliest = nullptr;
        HandleId id = -1;

        for (auto& [handleId, handle] : handles)
            if (! handle.pending.empty() && handle.pending.front().doneAt <= now
                && (earliest == nullptr || handle.pending.front().doneAt < earliest->pending.front().doneAt))
            {
                earliest = &handle;
                id = handleId;
            }

        if (earliest == nullptr)
            return;

        const auto write = std::move (earliest->pending.front());
        earliest->pending.erase (earliest->pending.begin());

        // A unit that has left since never gets it.
        auto* unit = connectedUnit (id);

        if (unit == nullptr)
        {
            // The rest of this handle's queue was meant for the same lost appearance, so it goes
            // too.
            earliest->pending.clear();
            continue;
        }

        switch (unit->fateOfWrite (write.bytes.data(), at (write.doneAt)))
        {
            case SimDevice::WriteFate::received:
                unit->receiveWrite (write.bytes.data(), at (write.doneAt));
                break;
            case SimDevice::WriteFate::refused:
                // The writer was told of a timeout long ago, so a refusal now can only be counted.
                unit->countRejectedWrite();
                break;
            case SimDevice::WriteFate::lost:
                break;
        }
    }
}

std::optional<SimUnits::Time> SimUnits::nextPendingWrite (const Handle& handle) const
{
    if (handle.pending.empty())
        return std::nullopt;

    return handle.pending.front().doneAt;
}

// The earliest of the units' next changes after steppedTo and the writes still pending, so that a
// caller knows how far it can step without missing anything. An arrival at 900 ms and a write due
// at 450 ms give 450 ms; nullopt means that nothing is scheduled.
std::optional<SimUnits::Time> SimUnits::nextEventTime() const
{
    std::optional<SimDevice::TimePoint> next;

    for (const auto& unit : units)
        if (const auto change = unit != nullptr ? unit->nextChange (at (steppedTo)) : std::nullopt; change.has_value() && (! next.has_value() || *change < *next))
            next = change;

    for (auto handle = handles.begin(); config.lateWrites && handle != handles.end(); ++handle)
        if (const auto write = nextPendingWrite (handle->second); write.has_value() && (! next.has_value() || at (*write) < *next))
            next = at (*write);

    if (! next.has_value())
        return std::nullopt;

    return next->time_since_epoch();
}

//==============================================================================
template <typename Match>
int SimUnits::findPresentUnit (Match match) const
{
    // Removed units leave a null slot behind, so each slot is checked before use.
    for (int index = 0; index < (int) units.size(); ++index)
        if (units[(size_t) index] != nullptr && units[(size_t) index]->isPresent() && match (*units[(size_t) index]))
            return index;

    return -1;
}

bool SimUnits::opensNow (const SimDevice& unit, Time now) const
{
    // Each appearance opens only a moment after it arrives, as udev grants access then.
    const auto accessFrom = unit.getArrivalTime() + std::chrono::milliseconds (unit.getConfig().accessAfterMs);
    // With an arrival at 1000 ms and accessAfterMs at 200, an open at 1199 ms is refused and one
    // at 1200 ms goes through.
    return unit.getConfig().opens && at (now) >= accessFrom;
}

// The index must belong to an existing unit, as it is not checked here.
SimUnits::Appearance SimUnits::appearanceOf (int unitIndex, Time now) const
{
    const auto& unit = *units[(size_t) unitIndex];
    Appearance appearance;
    appearance.unitIndex = unitIndex;
    appearance.path = unit.getPath();
    appearance.reportsPath = unit.getConfig().reportsPath;
    appearance.productId = unit.getProductId();
    appearance.releaseNumber = unit.getReleaseNumber();
    appearance.serialNumber = unit.getSerialNumber();
    appearance.productName = unit.getMode() == SimDevice::Mode::bootloader ? L"Quellon Bootloader" : L"Quellon";
    appearance.location = locationOfUnit (appearance.unitIndex);
    appearance.opens = opensNow (unit, now);
    return appearance;
}

std::vector<SimUnits::Appearance> SimUnits::enumerate (Time now)
{
    advanceTo (now);
    std::vector<Appearance> present;

    // Units off the bus are skipped, so a position in the result is not a unit index;
    // appearance.unitIndex is.
    for (int index = 0; index < (int) units.size(); ++index)
        if (units[(size_t) index] != nullptr && units[(size_t) index]->isPresent())
            present.push_back (appearanceOf (index, now));

    return present;
}

int SimUnits::unitAt (const std::string& path, Time now)
{
    advanceTo (now);

    if (path.empty())
        return -1;

    return findPresentUnit ([&] (const SimDevice& unit)
                            { return unit.getPath() == path; });
}

std::string SimUnits::locationOf (const std::string& path, Time now)
{
    return locationOfUnit (unitAt (path, now));
}

// Looks the unit up by index, not by path, so it also works while the unit is off the bus. Bus
// name "sim-42" and port "3" give "sim-42/3".
std::string SimUnits::locationOfUnit (int unitIndex) const
{
    const auto* unit = findUnit (unitIndex);

    if (unit == nullptr || ! unit->getConfig().reportsLocation)
        return {};

    return config.busName + "/" + unit->getUsbPort();
}

//==============================================================================
SimUnits::Opening SimUnits::beginOpen (const std::string& path, Time now)
{
    Opening opening;
    // A path is good for one appearance only: after re-enumeration the node has another number.
    opening.unitIndex = unitAt (path, now);

    if (opening.unitIndex < 0)
    {
        opening.refused = OpenRefusal::noSuchFile;
        return opening;
    }

    const auto& unit = *units[(size_t) opening.unitIndex];

    if (! opensNow (unit, now))
    {
        opening.refused = unit.getConfig().openRefusal;
        return opening;
    }

    // Epoch and generation pin the opening to this appearance, so finishOpen() can tell if the
    // unit left or was replaced during the delay. A negative delay counts as none; at 1000 ms a
    // delay of 250 is done at 1250 ms.
    opening.epoch = epoch;
    opening.generation = unit.getGeneration();
    opening.doneAt = now + std::chrono::milliseconds (std::max (unit.getConfig().openDelayMs, 0));
    return opening;
}

bool SimUnits::isStillThere (const Opening& opening) const
{
    if (opening.refused.has_value() || opening.epoch != epoch)
        return false;

    const auto* unit = findUnit (opening.unitIndex);
    return unit != nullptr && unit->getGeneration() == opening.generation && unit->isPresent();
}

// Checks again that the unit is there, because the delay may have outlasted it. Access is not
// checked again: beginOpen() decided that.
SimUnits::OpenOutcome SimUnits::finishOpen (const Opening& opening, Time now)
{
    advanceTo (now);
    OpenOutcome outcome;

    if (opening.refused.has_value())
    {
        outcome.refusal = *opening.refused;
        return outcome;
    }

    if (! isStillThere (opening))
    {
        outcome.refusal = OpenRefusal::noSuchDevice;
        return outcome;
    }

    const auto id = nextHandle++;
    handles.emplace (id, Handle { opening.unitIndex, epoch, opening.generation, {} });
    outcome.handle = id;
    // Runs after the new handle is stored, so the peak includes it.
    peakOpenHandles = std::max (peakOpenHandles, countOpenHandles());
    return outcome;
}

SimUnits::OpenOutcome SimUnits::open (const std::string& path, Time now)
{
    const auto opening = beginOpen (path, now);

    // A refusal comes at once: beginOpen() fills in no doneAt for it, so it is finished at now.
    if (opening.refused.has_value())
        return finishOpen (opening, now);

    auto outcome = finishOpen (opening, opening.doneAt);
    outcome.took = opening.doneAt - now;
    return outcome;
}

// As hidapi's close cancels the write it left pending.
void SimUnits::close (HandleId handle)
{
    // An unknown or already closed id erases nothing.
    handles.erase (handle);
}

//==============================================================================
const SimUnits::Handle* SimUnits::findHandle (HandleId handle) const
{
    const auto open = handles.find (handle);
    return open != handles.end() ? &open->second : nullptr;
}

bool SimUnits::isOpen (HandleId handle) const
{
    return findHandle (handle) != nullptr;
}

// An open handle is no longer connected after a reset, after its unit was removed or left the bus,
// or once the unit has come back as a new appearance.
bool SimUnits::isConnected (HandleId handle) const
{
    const auto* open = findHandle (handle);

    if (open == nullptr || open->epoch != epoch)
        return false;

    const auto* unit = findUnit (open->unitIndex);
    return unit != nullptr && unit->getGeneration() == open->generation && unit->isPresent();
}

SimDevice* SimUnits::connectedUnit (HandleId handle)
{
    return isConnected (handle) ? units[(size_t) handles.at (handle).unitIndex].get() : nullptr;
}

int SimUnits::unitOf (HandleId handle) const
{
    const auto* open = findHandle (handle);
    return open != nullptr ? open->unitIndex : -1;
}

// Decides when and how the write will end, but hands nothing to the unit: after taken, the caller
// must call finishWrite() at doneAt. A malformed report is counted against the unit only if the
// handle is still connected.
SimUnits::Writing SimUnits::beginWrite (HandleId handle, const uint8_t* data, size_t length, Time now)
{
    advanceTo (now);

    if (! isOpen (handle))
        return { WriteResult::closedHandle, now };

    auto* unit = connectedUnit (handle);

    if (unit == nullptr)
        return { WriteResult::notConnected, now };

    // hidraw sends exactly what it is given, and the unit drops anything but a whole report.
    if (data == nullptr || length != SimDevice::writeLength)
    {
        unit->countRejectedWrite();
        return { WriteResult::notWholeReport, now };
    }

    // Like hidraw, the write returns only once the unit has taken the report, after any left
    // pending on the handle, and not while it reads none.
    auto& open = handles.at (handle);
    const auto start = open.pending.empty() ? now : std::max (now, open.pending.back().doneAt);
    // The later of two limits. At 1000 ms with a write pending until 1100 and a block time of 20,
    // the report is taken at 1120 ms; if the unit is deaf until 1500, at 1500 ms.
    const auto takenAt = std::max (start + unit->getWriteBlockTime(), unit->getDeafUntil().time_since_epoch());

    if (config.lateWrites && takenAt - now > windowsWriteWait)
    {
        // The bytes are copied, as the caller may reuse its buffer once it is told of the timeout.
        // The report still goes out later, through deliverPendingWrites().
        open.pending.push_back ({ std::vector<uint8_t> (data, data + length), takenAt });
        return { WriteResult::timedOut, now + windowsWriteWait };
    }

    // hidraw gives up on a unit that reads nothing, and the report never goes out.
    if (unit->getDeafUntil().time_since_epoch() - now > hidrawWriteWait)
    {
        unit->countRejectedWrite();
        return { WriteResult::timedOut, now + hidrawWriteWait };
    }

    return { WriteResult::taken, takenAt };
}

// Takes no length: data must be the whole report that beginWrite() accepted. Handle and unit are
// checked again because time has passed since.
SimUnits::WriteOutcome SimUnits::finishWrite (HandleId handle, const uint8_t* data, Time now)
{
    advanceTo (now);

    if (! isOpen (handle))
        return { WriteResult::closedHandle };

    auto* unit = connectedUnit (handle);

    if (unit == nullptr)
        return { WriteResult::notConnected };

    switch (unit->fateOfWrite (data, at (now)))
    {
        case SimDevice::WriteFate::refused:
            unit->countRejectedWrite();
            return { unit->getConfig().writeRefusal == WriteRefusal::failed ? WriteResult::failed : WriteResult::timedOut };
        case SimDevice::WriteFate::received:
            unit->receiveWrite (data, at (now));
            break;
        // A lost report ends as taken, so the writer cannot tell it from one that was received.
        case SimDevice::WriteFate::lost:
            break;
    }

    return { WriteResult::taken };
}

SimUnits::WriteOutcome SimUnits::write (HandleId handle, const uint8_t* data, size_t length, Time now)
{
    const auto writing = beginWrite (handle, data, length, now);

    // Failures take time as well: a timed out write reports the full wait in took, a closed handle
    // zero.
    if (writing.result != WriteResult::taken)
        return { writing.result, writing.doneAt - now };

    auto outcome = finishWrite (handle, data, writing.doneAt);
    outcome.took = writing.doneAt - now;
    return outcome;
}

SimUnits::ReadResult SimUnits::read (HandleId handle, Time now, std::vector<uint8_t>& report)
{
    advanceTo (now);

    if (! isOpen (handle))
        return ReadResult::closedHandle;

    auto* unit = connectedUnit (handle);

    if (unit == nullptr)
        return ReadResult::notConnected;

    return unit->takeInputReport (at (now), report) ? ReadResult::report : ReadResult::nothingDue;
}

// Takes out the reports due at now and leaves later ones in place. False means that the handle was
// closed or lost its unit.
bool SimUnits::discardInput (HandleId handle, Time now)
{
    std::vector<uint8_t> report;
    auto result = read (handle, now, report);

    while (result == ReadResult::report)
        result = read (handle, now, report);

    return result == ReadResult::nothingDue;
}

// Counts the handle's own pending write as well as the unit's next report, since a reader has to
// step to that write before an answer to it can exist.
std::optional<SimUnits::Time> SimUnits::nextReportDue (HandleId handle) const
{
    const auto* open = findHandle (handle);

    if (open == nullptr)
        return std::nullopt;

    auto next = nextPendingWrite (*open);
    const auto* unit = findUnit (open->unitIndex);

    if (const auto due = unit != nullptr ? unit->nextReportDue() : std::nullopt; due.has_value() && (! next.has_value() || due->time_since_epoch() < *next))
        next = due->time_since_epoch();

    return next;
}

int SimUnits::countOpenHandles (int unitIndex) const
{
    return (int) std::count_if (handles.begin(), handles.end(), [&] (const auto& open)
                                { return open.second.epoch == epoch && open.second.unitIndex == unitIndex; });
}

int SimUnits::countOpenHandles() const
{
    return (int) std::count_if (handles.begin(), handles.end(), [&] (const auto& open)
                                { return open.second.epoch == epoch; });
}

//==============================================================================
const SimDevice* SimUnits::findUnit (int unitIndex) const
{
    if (unitIndex < 0 || unitIndex >= (int) units.size())
        return nullptr;

    return units[(size_t) unitIndex].get();
}

SimDevice* SimUnits::findUnit (int unitIndex)
{
    return const_cast<SimDevice*> (std::as_const (*this).findUnit (unitIndex));
}

void SimUnits::unplug (int unitIndex, Time now)
{
    advanceTo (now);

    if (auto* unit = findUnit (unitIndex); unit != nullptr && unit->isPresent())
        unit->unplug (at (now));
}

void SimUnits::plugIn (int unitIndex, bool inBootloader, Time now)
{
    advanceTo (now);

    if (auto* unit = findUnit (unitIndex))
        unit->plugIn (inBootloader ? SimDevice::Mode::bootloader : SimDevice::Mode::application, at (now), nextPathNumber);
}

// Affects only opens begun from now on; handles already open keep working, as reads and writes do
// not ask opensNow().
void SimUnits::setOpens (int unitIndex, bool opens, Time now)
{
    advanceTo (now);

    if (auto* unit = findUnit (unitIndex))
        unit->setOpens (opens);
}

// The new unit is not entered in config.devices, so it lasts only until the next reset. The first
// advanceTo() lets arrivals already due take their path numbers before this unit takes one; the
// second lets the new unit arrive if it is due at once.
int SimUnits::addUnit (const DeviceConfig& unitConfig, Time now)
{
    advanceTo (now);
    const auto index = (int) units.size();
    units.push_back (std::make_unique<SimDevice> (index, unitConfig, config, at (now)));
    // Its index's path number may be taken already: it takes the next one, as any arrival does.
    units.back()->reservePathNumber (nextPathNumber++);
    advanceTo (now);
    return index;
}

void SimUnits::removeUnit (int unitIndex, Time now)
{
    unplug (unitIndex, now);

    if (findUnit (unitIndex) == nullptr)
        return;

    // Dumped here because writeDumps() skips removed units and the flash goes with the unit.
    if (! config.dumpPath.empty())
        writeDump (units[(size_t) unitIndex]->getFlash().programmedBytes(), dumpPathOf ((size_t) unitIndex));

    // The slot is emptied, not erased, so that the other units keep the indexes that handles and
    // probes hold.
    units[(size_t) unitIndex].reset();
}

//==============================================================================
bool SimUnits::saveState() const
{
    if (config.statePath.empty())
        return false;

    std::vector<SimStateFile::Device> states;

    // A removed unit is gone for good: absent, its flash as the shipped firmware left it.
    for (const auto& unit : units)
        states.push_back (unit != nullptr ? unit->savedState() : SimStateFile::Device { DeviceMode::absent, false, {} });

    return SimStateFile::write (config.statePath, states);
}

void SimUnits::writeDumps() const
{
    if (config.dumpPath.empty())
        return;

    for (size_t index = 0; index < units.size(); ++index)
        if (units[index] != nullptr)
            writeDump (units[index]->getFlash().programmedBytes(), dumpPathOf (index));
}

// The first unit gets the configured path itself, the others their index as a suffix: "dump.hex"
// for unit 0, "dump.hex.2" for unit 2.
std::string SimUnits::dumpPathOf (size_t unitIndex) const
{
    return unitIndex == 0 ? config.dumpPath : config.dumpPath + "." + std::to_string (unitIndex);
}
} // namespace QuellonSim
