/*
 * Passes lock calls to the world under this session's number, keeping no lock state here.
 */
#include "VirtualLocks.h"
#include "VirtualWorld.h"

LockResult VirtualLocks::take (const std::string& key)
{
    return world.takeLock (key, sessionNumber);
}

void VirtualLocks::release (const std::string& key)
{
    world.releaseLock (key, sessionNumber);
}
