/*
 * Stores each acquired lock object under its key, so ownership lasts until that entry is replaced,
 * erased or destroyed with the map.
 */
#include "engine/UnitLocks.h"

#include "engine/UnitLock.h"

#include <utility>

UnitLocks::UnitLocks (std::vector<std::filesystem::path> lockFolders)
    : folders (std::move (lockFolders))
{
}

// Defaulted here because deleting the map's UnitLock objects needs the complete type.
UnitLocks::~UnitLocks() = default;

LockResult UnitLocks::take (const std::string& key)
{
    auto attempt = UnitLock::tryAcquireIn (folders, key);

    if (auto* taken = std::get_if<std::unique_ptr<UnitLock>> (&attempt))
    {
        held[key] = std::move (*taken);
        return LockResults::Taken {};
    }

    if (const auto* problem = std::get_if<LockResults::CannotLock> (&attempt))
        return *problem;

    return LockResults::HeldByAnother {};
}

void UnitLocks::release (const std::string& key)
{
    // Destroys the lock object; an absent key is a no-op.
    held.erase (key);
}
