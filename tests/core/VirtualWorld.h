#pragma once

#include "VirtualSession.h"
#include "core/SessionClock.h"
#include "sim/QuellonSim.h"
#include "sim/SimUnits.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/**
    Simulated units of its own and any number of update sessions, all in one thread and in
    virtual time: the clock jumps from one thing to do to the next (a session's wake, an answer
    falling due, a unit arriving, a scheduled change to the world), so a whole update takes
    milliseconds and runs the same way every time. Nothing in it is shared with the process's
    simulated bus (SimBus), nor with another world.

    Sessions meet on one unit through a lock table keyed as UnitLock is, and the world keeps
    note of which session wrote to which unit, so a write to a unit another running session has
    written to is caught as it happens, and so is a session that ends as not found, or gone,
    while another running session is updating the unit it knew it was after: that unit was busy. A unit pulled off the bus since is no longer that
    session's: its handle is dead, nothing ties the unit plugged back in to it, and it can only
    fail as gone (another updater may then rightly take the unit).
*/
class VirtualWorld final : public SessionClock
{
public:
    using Time = SessionClock::Time;

    /** Fresh units on a clock at zero. */
    explicit VirtualWorld (const QuellonSim::Config& config);
    ~VirtualWorld();

    /** A look at one of its units, and a hand on its cable. */
    QuellonSim::SimDeviceProbe unit (int index);
    /** The unit as a scan of the bus shows it now (nothing known while it is off the bus). */
    FoundUnit seen (int index);
    int unitCount() const noexcept { return units.unitCount(); }
    int openHandleCount() const { return units.countOpenHandles(); }
    /** Fresh units, flash and counters (or those of the state file), as the owner plugs in
        others; the clock goes on. Handles opened before go dead. */
    void reset (const QuellonSim::Config& config);
    /** Writes the state file now; false when there is none or it fails. */
    bool saveState() const { return units.saveState(); }

    /** Starts a session now, or at a later moment. */
    VirtualSession& startSession (const UnitChoice& choice = {}, BootloaderExchange::Image image = {}, std::optional<Time> at = {});
    /** Something done to the world at a moment: a cable pulled, access granted. */
    void at (Time when, std::function<void()> change);

    /** Runs until the condition holds; false if it does not within this much virtual time, or
        when nothing is left to happen. */
    bool runUntil (const std::function<bool()>& condition, Time within);
    bool runUntilEnded (const VirtualSession& session, Time within);
    bool runUntilAllEnded (Time within);
    void runFor (Time duration);
    Time now() const override;

    std::vector<const VirtualSession*> getSessions() const;

    /** What must hold whatever happens and did not, as text: a write by one session to a unit
        another running session had written to, progress going back, steps out of order, a frame
        counted as programmed that the unit does not hold. */
    const std::vector<std::string>& getViolations() const noexcept { return violations; }
    void noteViolation (std::string what) { violations.push_back (std::move (what)); }
    /** Locks some session still holds. */
    size_t heldLockCount() const noexcept { return locks.size(); }
    /** From now on no lock can be had, as on a computer whose lock folder cannot be written. */
    void refuseEveryLock (LockResults::CannotLock why) { lockRefusal = std::move (why); }

    // for the sessions' platforms and locks, which know their session by its number
    LockResult takeLock (const std::string& key, int sessionNumber);
    void releaseLock (const std::string& key, int sessionNumber);
    /** The simulated unit now enumerated under this path; -1 when none is. */
    int unitAt (const std::string& path);
    /** programs: the write carries a program command. */
    void noteWrite (int unitIndex, int sessionNumber, bool programs);
    void noteSeen (int sessionNumber, int unitIndex, const FoundUnit& found);
    void sessionEnded (VirtualSession& session);
    QuellonSim::SimUnits& getUnits() noexcept { return units; }
    /** Moves the clock on (never back), the units with it. */
    void moveClockTo (Time when);

private:
    struct Change
    {
        Time when;
        std::function<void()> change;
    };

    /** The running session that wrote to the unit last, unless its cable was pulled since. */
    std::optional<int> updaterOf (int unitIndex);

    /** Runs everything due now; false when nothing is ever due again. */
    bool step (Time limit);
    std::optional<Time> nextMoment (Time now) const;

    QuellonSim::SimUnits units;
    Time clock {};
    std::vector<std::unique_ptr<VirtualSession>> sessions;
    std::vector<Change> changes;
    std::map<std::string, int> locks; // key: the session holding it
    std::optional<LockResults::CannotLock> lockRefusal;
    /** Who wrote to a unit last, and how often its cable had been pulled by then. */
    struct LastWrite
    {
        int session = 0;
        int cablePulls = 0;
    };
    std::map<int, LastWrite> lastWriter; // by unit
    std::vector<std::string> violations;
};
