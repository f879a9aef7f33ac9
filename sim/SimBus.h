#pragma once

#include "core/FoundUnit.h"
#include "sim/SimConfig.h"
#include "sim/SimControlFile.h"
#include "sim/SimUnits.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QuellonSim
{
/** The process's simulated units in real time, with a host's calls on them by handle: the
        steady clock drives the model, and calls that take time (a read, a blocking write, a
        slow open) wait for it on a condition variable with the mutex released, so other threads
        and the tests' probes go on meanwhile. A write wakes only the readers of its own unit.
        One per process, as the system's HID layer is one: every SimSessionPlatform works on it. */
class SimBus
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using HandleId = SimUnits::HandleId;

    static SimBus& getInstance();
    ~SimBus();

    // Each call takes the lock itself.

    /** Fresh units, flash and counters (or those of the state file); handles opened before go dead. */
    void reset (const Config& newConfig);
    /** Every unit on the bus as enumeration shows it now (none marked as opening), after the
        lines appended to the control file since the last look are carried out. */
    std::vector<FoundUnit> enumerate();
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

    /** Calls with a handle that was never opened or is already closed. */
    int getInvalidHandleUses();

private:
    SimBus();
    explicit SimBus (const Config& world);

    void followControlFile (const Config& world);
    /** What the control file's new lines say, done now; a line that says nothing is told on standard error. */
    void carryOutControlLines();

    SimUnits::Time modelNow() const { return Clock::now() - start; }
    TimePoint toClock (SimUnits::Time time) const { return start + time; }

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
    std::optional<SimControlFile> control; // when the world names one
    std::condition_variable changed; // a close, a unit leaving or arriving by hand, a reset
    // Readers of one unit, woken by a write to it: with several units on the bus, a write to
    // one must not wake the readers of all. Kept for as long as the bus, as readers may wait
    // on them across a reset.
    std::vector<std::unique_ptr<std::condition_variable>> reportWaiters;
    int invalidHandleUses = 0;
    Clock::duration timerLateness {}; // how late a timed wait has lately woken up
};
} // namespace QuellonSim
