#pragma once

#include "core/SessionLocks.h"

class VirtualWorld;

/** One session's hand on its world's lock table, keyed as UnitLock is. */
class VirtualLocks final : public SessionLocks
{
public:
    VirtualLocks (VirtualWorld& world, int sessionNumber) : world (world), sessionNumber (sessionNumber) {}

    LockResult take (const std::string& key) override;
    void release (const std::string& key) override;

private:
    VirtualWorld& world;
    const int sessionNumber;
};
