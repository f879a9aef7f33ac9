// Holds a unit's lock for the UnitLock tests, in a process of its own: prints "held" (or
// "busy") once it has tried, then keeps the lock until it is killed or its input closes.

#include "device/UnitLock.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    const auto lock = UnitLock::tryAcquire (argv[1]);
    std::puts (lock != nullptr ? "held" : "busy");
    std::fflush (stdout);

    while (std::getchar() != EOF)
    {
    }

    return 0;
}
