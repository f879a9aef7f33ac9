#pragma once

#include "VirtualSession.h"
#include "sim/QuellonSim.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/**
    The simulated bus, its units and any number of update sessions, all in one thread and in
    virtual time: the clock jumps from one thing to do to the next (a session's wake, an answer
    falling due, a unit arriving, a scheduled change to the world), so a whole update takes
    milliseconds and runs the same way every time.

    Sessions meet on one unit through a lock table keyed as UnitLock is, and the world keeps
    note of which session wrote to which unit, so a write to a unit another running session has
    written to is caught as it happens.
*/
class VirtualWorld
{
public:
    using Time = VirtualSession::Time;

    /** A fresh bus on a clock at zero. */
    explicit VirtualWorld (const QuellonSim::Config& config);
    ~VirtualWorld();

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
    Time now() const;

    std::vector<const VirtualSession*> getSessions() const;

    /** What must hold whatever happens and did not, as text: a write by one session to a unit
        another running session had written to, progress going back, steps out of order, a frame
        counted as programmed that the unit does not hold. */
    const std::vector<std::string>& getViolations() const noexcept { return violations; }
    void noteViolation (std::string what) { violations.push_back (std::move (what)); }
    /** Locks some session still holds. */
    size_t heldLockCount() const noexcept { return locks.size(); }

    // for the sessions' platforms, which know their session by its number
    bool takeLock (const std::string& key, int sessionNumber);
    void releaseLock (const std::string& key, int sessionNumber);
    /** The simulated unit now enumerated under this path; -1 when none is. */
    int unitAt (const std::string& path) const;
    void noteWrite (int unitIndex, int sessionNumber);

private:
    struct Change
    {
        Time when;
        std::function<void()> change;
    };

    /** Runs everything due now; false when nothing is ever due again. */
    bool step (Time limit);
    std::optional<Time> nextMoment (Time now) const;

    std::vector<std::unique_ptr<VirtualSession>> sessions;
    std::vector<Change> changes;
    std::map<std::string, int> locks; // key: the session holding it
    std::map<int, int> lastWriter; // unit: session
    std::vector<std::string> violations;
};
