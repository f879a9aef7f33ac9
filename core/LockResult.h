#pragma once

#include <string>
#include <variant>

/**
    What came of one try for a machine-wide lock on a unit, without waiting.

    Another updater holding the unit is an everyday answer: the session leaves the unit alone.
    A computer that lets no lock file be made at all is another matter, said at once: waiting
    would never end it, and no updater there can keep two off one unit.
*/
namespace LockResults
{
struct Taken
{
};

/** Somebody else, in this process or another, holds the unit. */
struct HeldByAnother
{
};

/** No lock file can be made on this computer: the folder the lock files belong in, and the
    system's own reason, as it gave it, or what stands under the lock file's name instead of a
    lock file (the reason then names that file). */
struct CannotLock
{
    std::string folder;
    std::string reason;
};
} // namespace LockResults

using LockResult = std::variant<LockResults::Taken, LockResults::HeldByAnother, LockResults::CannotLock>;
