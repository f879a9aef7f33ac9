// Holds a unit's lock for the UnitLock tests, in a process of its own: prints "held" (or
// "busy", or "cannot lock") once it has tried, then keeps the lock until it is killed or its input closes.
//   UnitLockHolder <lock folder> <unit key>

#include "engine/UnitLock.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const auto lock = UnitLock::tryAcquireIn ({ argv[1] }, argv[2]);
    const bool held = std::holds_alternative<std::unique_ptr<UnitLock>> (lock);
    std::puts (held ? "held" : std::holds_alternative<LockResults::HeldByAnother> (lock) ? "busy"
                                                                                         : "cannot lock");
    std::fflush (stdout);

    while (std::getchar() != EOF)
    {
    }

    return 0;
}
