#pragma once

#include "core/LockResult.h"

#include <map>
#include <memory>
#include <string>

class UnitLock;

/** The machine-wide unit locks one platform holds, by key: taken without waiting, and let go
    one by one or all at once when the holder goes. */
class UnitLocks
{
public:
    UnitLocks();
    ~UnitLocks();

    UnitLocks (const UnitLocks&) = delete;
    UnitLocks& operator= (const UnitLocks&) = delete;

    /** Taken, held by somebody else, or not to be had on this computer at all. */
    LockResult take (const std::string& key);
    void release (const std::string& key);

private:
    std::map<std::string, std::unique_ptr<UnitLock>> held;
};
