/*
 * Remembers the units met while units come and go, so that each is updated once, tried again after
 * a failure, or left alone until it is unplugged. unitsToBegin compares the bus with that memory
 * and names the units to start; sessionBegun, sessionRestarting and sessionFoundUnit then follow
 * each update, and sessionEnded records how it went. A unit can change its identity when it
 * restarts, so a session gathers all the keys its unit has had.
 */
#include "cli/UnitWatch.h"

#include "core/UnitIdentity.h"

#include <algorithm>

std::vector<FoundUnit> UnitWatch::unitsToBegin (const std::vector<FoundUnit>& bus, Time now)
{
    // A deadline that has passed no longer excuses a unit: one that turns up later is treated as
    // new.
    backInFirmwareBy.erase (std::remove_if (backInFirmwareBy.begin(), backInFirmwareBy.end(), [now] (Time by)
                                            { return by < now; }),
                            backInFirmwareBy.end());

    std::vector<FoundUnit> toBegin;
    // Links hold only until the next call, so the sessions for the units returned must begin
    // before it.
    continuing.clear();

    for (const auto& seen : bus)
    {
        const auto key = UnitIdentity::keyOf (seen);
        auto known = met.find (key);

        // The old unit's record is dropped, so its standing does not pass to the newcomer, which
        // goes on as one never met.
        if (known != met.end() && isAnotherUnit (known->second, seen))
            known = (met.erase (known), met.end());

        // Being seen keeps the record alive, also for a unit waiting to be unplugged; otherwise it
        // would be forgotten and begun again while still connected.
        if (known != met.end())
            known->second.lastSeen = now;

        if (isOwnedBySession (key))
            continue;

        // Without a port, a bootloader that appears during one of our restarts is that unit's.
        if (seen.inBootloader && seen.location.empty() && anyRestartWithoutPort())
            continue;

        // Of the units already met, only a failed one begins again, under the key it first had.
        // Updated ones and those waiting for an unplugging stay out until forgetUnplugged drops
        // them.
        if (known != met.end())
        {
            if (known->second.standing == Standing::failed)
            {
                continuing[key] = known->second.firstKey;
                toBegin.push_back (seen);
            }

            continue;
        }

        if (const auto* failed = failedUnitBackWithoutPort (seen))
            continuing[key] = failed->firstKey;

        // This test uses up a deadline when it succeeds, so it must come after the other checks.
        if (! isBackFromAnUpdate (seen, now))
            toBegin.push_back (seen);
    }

    forgetUnplugged (now);
    return toBegin;
}

bool UnitWatch::isAnotherUnit (const MetUnit& known, const FoundUnit& seen)
{
    // Another unit plugged into the same port in less time than an unplugging takes to tell.
    const auto& before = known.unit;
    return ! seen.inBootloader && ! before.inBootloader && ! seen.serialNumber.empty() && ! before.serialNumber.empty()
           && seen.serialNumber != before.serialNumber;
}

bool UnitWatch::isBackFromAnUpdate (const FoundUnit& seen, Time now)
{
    if (seen.inBootloader || ! seen.location.empty() || backInFirmwareBy.empty())
        return false;

    // Each deadline covers one unit: with two pending and three such units appearing, two are
    // recorded as updated and the third is begun.
    backInFirmwareBy.erase (backInFirmwareBy.begin());
    const auto key = UnitIdentity::keyOf (seen);
    met[key] = { seen, key, now, Standing::updated, 0 };
    return true;
}

// Ties a bootloader without a port to its earlier failure by serial number, since its key may have
// changed; without a serial number there is nothing to compare.
const UnitWatch::MetUnit* UnitWatch::failedUnitBackWithoutPort (const FoundUnit& seen) const
{
    if (! seen.inBootloader || ! seen.location.empty() || seen.serialNumber.empty())
        return nullptr;

    for (const auto& [key, known] : met)
        if (known.standing == Standing::failed && known.unit.location.empty() && known.unit.serialNumber == seen.serialNumber)
            return &known;

    return nullptr;
}

void UnitWatch::forgetUnplugged (Time now)
{
    // A unit missing from the bus for a moment is kept until the gap exceeds unpluggedAfter. One
    // owned by a session is kept however long its restart takes.
    for (auto it = met.begin(); it != met.end();)
        it = now - it->second.lastSeen > unpluggedAfter && ! isOwnedBySession (it->first) ? met.erase (it) : std::next (it);
}

bool UnitWatch::isOwnedBySession (const std::string& key) const
{
    return std::any_of (sessions.begin(), sessions.end(), [&key] (const auto& entry)
                        { return std::find (entry.second.keys.begin(), entry.second.keys.end(), key) != entry.second.keys.end(); });
}

bool UnitWatch::anyRestartWithoutPort() const
{
    return std::any_of (sessions.begin(), sessions.end(), [] (const auto& entry)
                        { return entry.second.restartingWithoutPort; });
}

//==============================================================================
void UnitWatch::sessionBegun (SessionId session, const FoundUnit& unit)
{
    const auto key = UnitIdentity::keyOf (unit);
    Session begun { unit, { key }, key, false };

    if (const auto failed = continuing.find (key); failed != continuing.end())
    {
        begun.firstKey = failed->second;

        // The session owns the first key as well, so the failures recorded under it are counted
        // when the session ends.
        if (failed->second != key)
            begun.keys.push_back (failed->second);

        continuing.erase (failed);
    }

    sessions[session] = begun;
}

void UnitWatch::sessionFoundUnit (SessionId session, const FoundUnit& unit)
{
    const auto found = sessions.find (session);

    if (found == sessions.end())
        return;

    auto& keys = found->second.keys;
    const auto key = UnitIdentity::keyOf (unit);

    if (std::find (keys.begin(), keys.end(), key) == keys.end())
        keys.push_back (key);

    // Once the bootloader is found, other bootloaders without a port need no longer be held back.
    if (unit.inBootloader)
        found->second.restartingWithoutPort = false;
}

void UnitWatch::sessionRestarting (SessionId session)
{
    const auto found = sessions.find (session);

    if (found != sessions.end())
        found->second.restartingWithoutPort = found->second.unit.location.empty();
}

UnitWatch::Verdict UnitWatch::sessionEnded (SessionId session, Ending ending, Time now)
{
    const auto found = sessions.find (session);

    if (found == sessions.end())
        return {};

    // Copied, because the erase that follows destroys the original.
    const auto ended = found->second;
    sessions.erase (found);

    // Leaves the records as they were, so the unit's standing and failures do not change.
    if (ending == Ending::stoppedUntouched)
        return { Next::nothing, 0, ended.firstKey };

    int failuresBefore = 0;

    // Takes the largest count and not the sum, since one failure is recorded under each key: two
    // keys holding 1 mean one failure, and the next makes 2.
    for (const auto& key : ended.keys)
        if (const auto known = met.find (key); known != met.end() && known->second.standing != Standing::updated)
            failuresBefore = std::max (failuresBefore, known->second.failuresInRow);

    MetUnit entry { ended.unit, ended.firstKey, now, Standing::updated, 0 };
    auto next = Next::nothing;

    if (ending == Ending::updated)
    {
        // Without a port, a unit updated from its bootloader comes back under an identity
        // nothing ties to it: the next unit without a port to come back in its firmware is it.
        const bool knownInFirmware = (! ended.unit.inBootloader && ! ended.unit.serialNumber.empty()) || ended.firstKey.rfind ("serial:", 0) == 0;

        if (ended.unit.location.empty() && ! knownInFirmware)
            backInFirmwareBy.push_back (now + backInFirmwareWithin);
    }
    else
    {
        entry.failuresInRow = failuresBefore + 1;
        // A busy unit is given up at once. Otherwise, if failuresBeforeUnplug were 3, the first
        // two failures would lead to another try and the third to waiting for an unplugging.
        const bool givesUp = ending == Ending::busy || entry.failuresInRow >= failuresBeforeUnplug;
        entry.standing = givesUp ? Standing::waitingForUnplug : Standing::failed;
        next = givesUp ? Next::waitForUnplug : Next::beginAgainWhenBack;
    }

    // Stored under each key, so the unit is recognised whichever of them it shows next.
    for (const auto& key : ended.keys)
        met[key] = entry;

    return { next, entry.failuresInRow, ended.firstKey };
}
