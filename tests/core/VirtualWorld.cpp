/*
 * Drives the simulated units and the sessions on one clock that jumps from one due moment to the
 * next. The runUntil family repeats step, which picks the next moment, moves the clock there,
 * makes the arranged changes and then gives every session its turn. During a turn the sessions
 * call back: their platforms move the clock on and note units seen and written to, and their locks
 * take and release keys in the table here. From these notes the world knows who is updating a
 * unit, and it records a violation when another session writes to that unit or gives it up as gone
 * or not found.
 */
#include "VirtualWorld.h"

#include <algorithm>

VirtualWorld::VirtualWorld (const QuellonSim::Config& config) : units (config, Time {})
{
}

// The sessions must go before the units, whatever order the members are declared in.
VirtualWorld::~VirtualWorld()
{
    sessions.clear(); // they close what they hold on the units
}

VirtualWorld::Time VirtualWorld::now() const
{
    return clock;
}

void VirtualWorld::moveClockTo (Time when)
{
    // The clock never goes back. If a slow write carries it to 130 ms in a run limited to 100 ms,
    // the closing move to the limit leaves it at 130.
    clock = std::max (clock, when);
    units.advanceTo (clock);
}

QuellonSim::SimDeviceProbe VirtualWorld::unit (int index)
{
    return QuellonSim::SimDeviceProbe (units, index);
}

FoundUnit VirtualWorld::seen (int index)
{
    // Shows the unit as a scan would, but credits no session with having seen it.
    for (const auto& appearance : units.enumerate (now()))
        if (appearance.unitIndex == index)
            return QuellonSim::foundUnitOf (appearance);

    return {}; // off the bus
}

void VirtualWorld::reset (const QuellonSim::Config& config)
{
    // Only the units start anew: the clock runs on, and sessions, locks and arranged changes stay.
    units.reset (config, clock);
}

VirtualSession& VirtualWorld::startSession (const UnitChoice& choice, BootloaderExchange::Image image, std::optional<Time> when)
{
    // The number is the session's place in the list, by which noteWrite, noteSeen and updaterOf
    // find it, so sessions must not be taken out while the world is in use. It is added before its
    // first runAt because that may already call back by number.
    sessions.push_back (std::make_unique<VirtualSession> (*this, (int) sessions.size(), choice, image, when.value_or (now())));
    sessions.back()->runAt (now());
    return *sessions.back();
}

std::vector<const VirtualSession*> VirtualWorld::getSessions() const
{
    std::vector<const VirtualSession*> all;

    for (const auto& session : sessions)
        all.push_back (session.get());

    return all;
}

void VirtualWorld::at (Time when, std::function<void()> change)
{
    changes.push_back ({ when, std::move (change) });
}

//==============================================================================
bool VirtualWorld::runUntil (const std::function<bool()>& condition, Time within)
{
    const auto limit = now() + within;

    // Asked before the first step, so a condition that already holds takes no time, and once more
    // at the limit, since the last move of the clock may have fulfilled it.
    while (! condition())
        if (! step (limit))
            return condition();

    return true;
}

bool VirtualWorld::runUntilEnded (const VirtualSession& session, Time within)
{
    return runUntil ([&session]
                     { return session.hasEnded(); },
                     within);
}

bool VirtualWorld::runUntilAllEnded (Time within)
{
    return runUntil ([this]
                     { return std::all_of (sessions.begin(), sessions.end(), [] (const auto& s)
                                           { return s->hasEnded(); }); },
                     within);
}

void VirtualWorld::runFor (Time duration)
{
    runUntil ([]
              { return false; },
              duration);
}

bool VirtualWorld::step (Time limit)
{
    const auto next = nextMoment (now());

    // A moment exactly at the limit is still carried out. With nothing due by then, the clock goes
    // to the limit, so that runFor lasts its full time.
    if (! next.has_value() || *next > limit)
    {
        moveClockTo (limit);
        return false;
    }

    moveClockTo (*next);
    const auto time = now();

    // Changes to the world first, in the order they were arranged: they happened "just before".
    for (size_t index = 0; index < changes.size();)
    {
        if (changes[index].when <= time)
        {
            // Moved out and erased before it is called, as a change may arrange others through
            // at() and so reallocate the list. The index stays, because the next change has slid
            // into this place.
            auto change = std::move (changes[index].change);
            changes.erase (changes.begin() + (long) index);
            change();
        }
        else
        {
            ++index;
        }
    }

    // The time is asked anew for each session: a slow open or write by the one before may have
    // moved it.
    for (size_t index = 0; index < sessions.size(); ++index)
        sessions[index]->runAt (now());

    return true;
}

// Finds the earliest moment at which a session, an arranged change or, while a session reads, a
// unit has something due. Unit times are rounded up to the clock's tick; rounded down, a reader
// would wake just before its answer is there.
std::optional<VirtualWorld::Time> VirtualWorld::nextMoment (Time time) const
{
    std::optional<Time> next;
    const auto consider = [&next, time] (std::optional<Time> moment)
    {
        if (moment.has_value())
        {
            // What is overdue counts as due now. At tick 350 a wake set for 300 becomes 350, and
            // 351 at the end of the method; one for 357 stays 357.
            const auto at = std::max (*moment, time);

            if (! next.has_value() || at < *next)
                next = at;
        }
    };

    bool anyReading = false;

    for (const auto& session : sessions)
    {
        consider (session->nextWake());
        anyReading = anyReading || session->isReading();
    }

    for (const auto& change : changes)
        consider (change.when);

    // Only a session that reads cares when the next answer falls due; sessions that look for a
    // unit look again at their own wake.
    if (anyReading)
        if (const auto event = units.nextEventTime())
            consider (std::chrono::ceil<Time> (*event));

    // Never the same moment twice: whatever was due now has been done.
    if (next.has_value() && *next <= time)
        next = time + Time (1);

    return next;
}

//==============================================================================
LockResult VirtualWorld::takeLock (const std::string& key, int sessionNumber)
{
    // Comes before the table, so that a refusal hides whether the key is held. Locks already held
    // stay in the table.
    if (lockRefusal.has_value())
        return *lockRefusal;

    // As UnitLock: a key already held, even by the same session, is not taken again.
    if (locks.emplace (key, sessionNumber).second)
        return LockResults::Taken {};

    return LockResults::HeldByAnother {};
}

void VirtualWorld::releaseLock (const std::string& key, int sessionNumber)
{
    if (const auto holder = locks.find (key); holder != locks.end() && holder->second == sessionNumber)
        locks.erase (holder);
}

int VirtualWorld::unitAt (const std::string& path)
{
    return units.unitAt (path, clock);
}

void VirtualWorld::noteWrite (int unitIndex, int sessionNumber, bool programs)
{
    if (unitIndex < 0)
        return;

    sessions.at ((size_t) sessionNumber)->unitsWritten.insert (unitIndex);

    // Each program command overwrites the count, so the last one's is what VirtualSession::take
    // later compares with the unit's pulls.
    if (programs)
        sessions.at ((size_t) sessionNumber)->cablePullsAtLastProgramWrite = unit (unitIndex).cablePulls();

    // Must be asked before lastWriter is overwritten below; afterwards the writer would find only
    // itself, and the session it broke in on would be forgotten.
    if (const auto updater = updaterOf (unitIndex); updater.has_value() && *updater != sessionNumber)
        violations.push_back ("session " + std::to_string (sessionNumber) + " wrote to unit " + std::to_string (unitIndex)
                              + " while session " + std::to_string (*updater) + ", still running, was updating it");

    lastWriter[unitIndex] = { sessionNumber, unit (unitIndex).cablePulls() };
}

// The last writer counts as updater while it has not ended, still holds a lock and the unit's
// cable has not been pulled since. If it wrote at 2 pulls and the unit now has 3, nobody is
// updating it. Any lock will do, as the table ties keys to sessions and not to units.
std::optional<int> VirtualWorld::updaterOf (int unitIndex)
{
    const auto last = lastWriter.find (unitIndex);

    // A session that holds no lock any more (one watching its unit start, once its bootloader
    // has gone) writes to it no more.
    const auto holdsALock = [this] (int session)
    {
        return std::any_of (locks.begin(), locks.end(), [session] (const auto& lock)
                            { return lock.second == session; });
    };

    if (last == lastWriter.end() || last->second.cablePulls != unit (unitIndex).cablePulls()
        || sessions.at ((size_t) last->second.session)->hasEnded() || ! holdsALock (last->second.session))
        return std::nullopt;

    return last->second.session;
}

void VirtualWorld::noteSeen (int sessionNumber, int unitIndex, const FoundUnit& found)
{
    sessions.at ((size_t) sessionNumber)->noteSeen (unitIndex, found);
}

void VirtualWorld::sessionEnded (VirtualSession& ended)
{
    const auto kind = ended.failure.has_value() ? std::optional<FailureKind> (ended.failure->kind) : std::nullopt;

    // Without a failure, kind is empty and differs from both, so a success returns here like the
    // other kinds of failure.
    if (kind != FailureKind::notFound && kind != FailureKind::gone)
        return;

    // A session that wrote to its unit itself was working on it: whatever it failed of, it
    // was not for another updater.
    const auto unitIndex = ended.unitSought();

    if (! unitIndex.has_value() || ended.unitsWritten.count (*unitIndex) > 0)
        return;

    if (const auto updater = updaterOf (*unitIndex); updater.has_value() && *updater != ended.number)
        violations.push_back ("session " + std::to_string (ended.number) + " failed as " + (kind == FailureKind::gone ? "gone" : "not found")
                              + " while session " + std::to_string (*updater) + ", still running, was updating unit "
                              + std::to_string (*unitIndex) + ", which it was after");
}
