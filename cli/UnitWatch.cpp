#include "cli/UnitWatch.h"

#include "core/UnitIdentity.h"

#include <algorithm>

std::vector<FoundUnit> UnitWatch::unitsToBegin (const std::vector<FoundUnit>& bus, Time now)
{
    backInFirmwareBy.erase (std::remove_if (backInFirmwareBy.begin(), backInFirmwareBy.end(), [now] (Time by)
                                            { return by < now; }),
                            backInFirmwareBy.end());

    std::vector<FoundUnit> toBegin;
    continuing.clear();

    for (const auto& seen : bus)
    {
        const auto key = UnitIdentity::keyOf (seen);
        auto known = met.find (key);

        if (known != met.end() && isAnotherUnit (known->second, seen))
            known = (met.erase (known), met.end());

        if (known != met.end())
        {
            known->second.lastSeen = now;

            if (! seen.inBootloader && ! seen.serialNumber.empty())
                known->second.firmwareSerial = seen.serialNumber;

            if (known->second.standing == Standing::updated && ! seen.inBootloader && ! isOwnedBySession (key))
                known->second.standing = Standing::backInFirmware;
        }

        if (isOwnedBySession (key))
            continue;

        // Without a port, a bootloader that appears during one of our restarts is that unit's.
        if (seen.inBootloader && seen.location.empty() && anyRestartWithoutPort())
            continue;

        if (known != met.end())
        {
            if (known->second.standing == Standing::failed)
            {
                continuing[key] = known->second;
                toBegin.push_back (seen);
            }

            continue;
        }

        if (const auto* failed = failedUnitBackWithoutPort (seen))
            continuing[key] = *failed;

        if (! isBackFromAnUpdate (seen, now))
            toBegin.push_back (seen);
    }

    forgetUnplugged (now);
    return toBegin;
}

namespace
{
/** Two serial numbers that tell two units apart: both known, and not the same. */
bool serialNumbersDiffer (const std::string& seen, const std::string& known)
{
    return ! seen.empty() && ! known.empty() && seen != known;
}
} // namespace

// Another unit plugged into the same port in less time than an unplugging takes to tell: a
// firmware's serial number tells, as many bootloaders report none or a shared one; so does a
// firmware running where a unit given up on in its bootloader was, and a bootloader reporting
// another serial number than the one before (a bootloader reports the same one each time).
bool UnitWatch::isAnotherUnit (const MetUnit& known, const FoundUnit& seen)
{
    if (seen.inBootloader)
        return known.unit.inBootloader && serialNumbersDiffer (seen.serialNumber, known.unit.serialNumber);

    if (known.standing == Standing::givenUp && known.firmwareSerial.empty())
        return true;

    return serialNumbersDiffer (seen.serialNumber, known.firmwareSerial);
}

bool UnitWatch::isBackFromAnUpdate (const FoundUnit& seen, Time now)
{
    if (seen.inBootloader || ! seen.location.empty() || backInFirmwareBy.empty())
        return false;

    backInFirmwareBy.erase (backInFirmwareBy.begin());
    const auto key = UnitIdentity::keyOf (seen);
    met[key] = { seen, nameOfNewUnit (key), now, Standing::backInFirmware, 0, seen.serialNumber };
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
    // A unit back in its new firmware restarts no more: off the bus, it was unplugged.
    const auto unplugged = [now] (const MetUnit& known)
    {
        return known.standing == Standing::backInFirmware ? known.lastSeen < now : now - known.lastSeen > unpluggedAfter;
    };

    for (auto it = met.begin(); it != met.end();)
        it = unplugged (it->second) && ! isOwnedBySession (it->first) ? met.erase (it) : std::next (it);
}

std::string UnitWatch::nameOfNewUnit (const std::string& key)
{
    return key + "#" + std::to_string (++unitsMet);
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
    Session begun { unit, { key }, {}, unit.inBootloader ? std::string() : unit.serialNumber, false };

    if (const auto failed = continuing.find (key); failed != continuing.end())
    {
        begun.name = failed->second.name;
        begun.firmwareSerial = unit.inBootloader ? failed->second.firmwareSerial : begun.firmwareSerial;
        const auto failedKey = UnitIdentity::keyOf (failed->second.unit);

        if (failedKey != key)
            begun.keys.push_back (failedKey);

        continuing.erase (failed);
    }
    else
    {
        begun.name = nameOfNewUnit (key);
    }

    sessions[session] = begun;
}

std::vector<std::string> UnitWatch::othersSerialNumbers (const FoundUnit& unit) const
{
    std::vector<std::string> serialNumbers;
    const auto add = [&serialNumbers, &unit] (const std::string& serialNumber)
    {
        if (! serialNumber.empty() && serialNumber != unit.serialNumber
            && std::find (serialNumbers.begin(), serialNumbers.end(), serialNumber) == serialNumbers.end())
            serialNumbers.push_back (serialNumber);
    };

    for (const auto& [key, known] : met)
        add (known.firmwareSerial);

    for (const auto& [id, session] : sessions)
        add (session.firmwareSerial);

    return serialNumbers;
}

bool UnitWatch::sessionFoundUnit (SessionId session, const FoundUnit& unit)
{
    const auto found = sessions.find (session);

    if (found == sessions.end())
        return false;

    auto& begun = found->second;
    auto& keys = begun.keys;
    const auto key = UnitIdentity::keyOf (unit);

    if (std::find (keys.begin(), keys.end(), key) == keys.end())
        keys.push_back (key);

    if (unit.inBootloader)
        begun.restartingWithoutPort = false;

    // A unit begun again from its bootloader may have been swapped for another at its port
    // meanwhile: the session updates that one, whose attempts and record are its own.
    const bool another = ! unit.inBootloader && serialNumbersDiffer (unit.serialNumber, begun.firmwareSerial);

    if (another)
    {
        // The one it was begun for was unplugged: its failures are not this unit's.
        for (const auto& itsKey : keys)
            met.erase (itsKey);

        keys = { key };
        begun.unit = unit;
        begun.name = nameOfNewUnit (key);
        begun.firmwareSerial = unit.serialNumber;
    }

    return another;
}

void UnitWatch::sessionRestarting (SessionId session)
{
    const auto found = sessions.find (session);

    if (found != sessions.end())
        found->second.restartingWithoutPort = found->second.unit.location.empty();
}

UnitWatch::Verdict UnitWatch::sessionEnded (SessionId session, Ending ending, Time now, const std::optional<FoundUnit>& firmwareBack)
{
    const auto found = sessions.find (session);

    if (found == sessions.end())
        return {};

    const auto ended = found->second;
    sessions.erase (found);

    if (ending == Ending::stoppedUntouched)
        return { Next::nothing, 0, ended.name };

    int failuresBefore = 0;
    std::optional<Time> lastSeen;

    for (const auto& key : ended.keys)
    {
        if (const auto known = met.find (key); known != met.end() && known->second.standing != Standing::updated)
        {
            failuresBefore = std::max (failuresBefore, known->second.failuresInRow);
            lastSeen = std::max (lastSeen.value_or (known->second.lastSeen), known->second.lastSeen);
        }
    }

    // A unit that failed again was last there when the bus last showed it: taken away during
    // the attempt, its unplugging counts from then, not from the attempt's end.
    MetUnit entry { ended.unit, ended.name, ending == Ending::failed ? lastSeen.value_or (now) : now, Standing::updated, 0, ended.firmwareSerial };
    auto next = Next::nothing;

    if (firmwareBack.has_value() && ! firmwareBack->serialNumber.empty())
        entry.firmwareSerial = firmwareBack->serialNumber;

    if (ending == Ending::notStarted)
    {
        // Programmed again, it would stay as it is: it waits for the owner to switch it off and on.
        entry.standing = Standing::waitingForUnplug;
        next = Next::waitForUnplug;
    }
    else if (ending == Ending::updated)
    {
        // Without a port, a unit updated from its bootloader comes back under an identity
        // nothing ties to it: the next unit without a port to come back in its firmware is it.
        const bool knownInFirmware = ! entry.firmwareSerial.empty();

        if (ended.unit.location.empty() && ! knownInFirmware)
            backInFirmwareBy.push_back (now + backInFirmwareWithin);

        // Seen back at its own port in its new firmware, its session's watch already knows it is no
        // longer restarting.
        if (firmwareBack.has_value() && ! ended.unit.location.empty())
            entry.standing = Standing::backInFirmware;
    }
    else
    {
        entry.failuresInRow = failuresBefore + 1;
        const bool givesUp = ending == Ending::busy || entry.failuresInRow >= failuresBeforeUnplug;
        entry.standing = ending == Ending::busy ? Standing::waitingForUnplug : givesUp ? Standing::givenUp
                                                                                       : Standing::failed;
        next = givesUp ? Next::waitForUnplug : Next::beginAgainWhenBack;
    }

    for (const auto& key : ended.keys)
        met[key] = entry;

    // Back under a key of its own (its firmware's serial number, without a port): known there too.
    if (firmwareBack.has_value() && ending == Ending::updated)
        met[UnitIdentity::keyOf (*firmwareBack)] = MetUnit { *firmwareBack, entry.name, now, Standing::backInFirmware, 0, entry.firmwareSerial };

    return { next, entry.failuresInRow, ended.name };
}
