#pragma once

#include "core/LockResult.h"

#include <string>

/** The machine-wide locks on units, by key, as one session's executor takes them: the programs'
    over the lock files (UnitLocks), the tests' in one table of their own. */
class SessionLocks
{
public:
    virtual ~SessionLocks() = default;

    /** Takes the lock under this key without waiting: taken, held by somebody else (this same
        holder included), or not to be had on this computer at all (no lock file can be made). */
    virtual LockResult take (const std::string& key) = 0;
    virtual void release (const std::string& key) = 0;
};
