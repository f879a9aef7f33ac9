#include "sim/SimBus.h"
#include "sim/QuellonSim.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace QuellonSim
{
namespace
{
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

    /** The programs refuse a malformed QUELLON_SIM before they use the bus; anything else
        that does (a test) meets the default world. */
    Config worldOrDefault (const SimWorldText::Reading& reading)
    {
        const auto* world = std::get_if<Config> (&reading);
        return world != nullptr ? *world : Config {};
    }
} // namespace

SimBus& SimBus::getInstance()
{
    static SimBus bus;
    return bus;
}

SimBus::SimBus() : SimBus (worldOrDefault (worldFromEnvironment()))
{
}

SimBus::SimBus (const Config& world) : units (world, modelNow())
{
    followControlFile (world);
}

void SimBus::followControlFile (const Config& world)
{
    control.reset();

    if (! world.controlPath.empty())
        control.emplace (world.controlPath);
}

void SimBus::carryOutControlLines()
{
    if (! control.has_value())
        return;

    const auto commands = control->takeNewCommands();
    const auto now = modelNow();

    for (const auto& command : commands)
    {
        if (const auto* add = std::get_if<SimControlFile::Add> (&command))
            units.addUnit (add->unit, now);
        else if (const auto* unplug = std::get_if<SimControlFile::Unplug> (&command))
            units.unplug (unplug->unit, now);
        else if (const auto* plugIn = std::get_if<SimControlFile::PlugIn> (&command))
            units.plugIn (plugIn->unit, plugIn->inBootloader, now);
        else if (const auto* remove = std::get_if<SimControlFile::Remove> (&command))
            units.removeUnit (remove->unit, now);
        else
            std::cerr << "quellon-sim: control file: " << std::get<SimControlFile::Malformed> (command).reason << std::endl;
    }

    if (! commands.empty())
        wakeEveryone();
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
    followControlFile (newConfig);
    invalidHandleUses = 0;
    wakeEveryone();
}

template <typename Stop>
void SimBus::waitUntil (std::unique_lock<std::mutex>& lock, SimUnits::Time until, Stop stopEarly)
{
    if (modelNow() < until)
        changed.wait_until (lock, toClock (until), stopEarly);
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

std::vector<FoundUnit> SimBus::enumerate()
{
    const std::lock_guard<std::mutex> guard (mutex);
    carryOutControlLines();
    std::vector<FoundUnit> found;

    for (const auto& appearance : units.enumerate (modelNow()))
        found.push_back (foundUnitOf (appearance));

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

    // One that timed out waited first.
    if (writing.result != SimUnits::WriteResult::taken)
    {
        waitUntil (lock, writing.doneAt, [&]
                   { return ! units.isConnected (handle); });
        return writing.result;
    }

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

int SimBus::getInvalidHandleUses()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return invalidHandleUses;
}
} // namespace QuellonSim
