#include "core/LockClaim.h"

#include "core/UnitIdentity.h"

#include <algorithm>

std::vector<std::string> LockClaim::keysFor (const FoundUnit& unit)
{
    // Without a port, nothing ties a bootloader to the unit that restarted into it but that it
    // appeared afterwards, so every such restart and every such bootloader is taken under one
    // more key: a second updater never takes the bootloader of a unit another one restarted.
    if (unit.location.empty())
        return { turnKey, UnitIdentity::keyOf (unit) };

    return { UnitIdentity::keyOf (unit) };
}

bool LockClaim::claim (const std::vector<std::string>& keys)
{
    toTake.clear();

    for (const auto& key : keys)
        if (! holds (key))
            toTake.push_back (key);

    askNext();
    return toTake.empty();
}

void LockClaim::askNext()
{
    if (! toTake.empty())
        outbox->requests.push_back (SessionRequests::LockUnit { toTake.front() });
}

LockClaim::Progress LockClaim::lockFinished (const LockResult& result)
{
    if (toTake.empty())
        return {};

    const auto key = toTake.front();

    if (! std::holds_alternative<LockResults::Taken> (result))
    {
        toTake.clear();

        if (const auto* problem = std::get_if<LockResults::CannotLock> (&result))
            return *problem;

        if (key == turnKey)
            return TurnHeldByAnother {};

        return HeldByAnother {};
    }

    held.push_back (key);
    toTake.erase (toTake.begin());

    if (toTake.empty())
        return AllHeld {};

    askNext();
    return Asking {};
}

bool LockClaim::holds (const std::string& key) const
{
    return std::find (held.begin(), held.end(), key) != held.end();
}

void LockClaim::release (const std::string& key)
{
    held.erase (std::remove (held.begin(), held.end(), key), held.end());
    outbox->requests.push_back (SessionRequests::ReleaseUnit { key });
}

void LockClaim::releaseAllBut (const std::vector<std::string>& keys)
{
    for (const auto& key : std::vector<std::string> (held))
        if (std::find (keys.begin(), keys.end(), key) == keys.end())
            release (key);
}

void LockClaim::releaseTurn()
{
    if (holds (turnKey))
        release (turnKey);
}

void LockClaim::releaseAll()
{
    releaseAllBut ({});
}
