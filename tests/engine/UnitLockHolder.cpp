// Holds a unit's lock for the UnitLock tests, in a process of its own: prints "held" (or
// "busy", or "cannot lock") once it has tried, then keeps the lock until it is killed or its input closes.
//   UnitLockHolder <lock folder> <unit key>
// Or contends for it with other such processes, that many times: each time it has the lock, it
// makes the marker file, which must not be there (another holder at once), and removes it.
// Exits 0 when every round held alone, 3 when one did not.
//   UnitLockHolder <lock folder> <unit key> <rounds> <marker file>

#include "engine/UnitLock.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace
{
int contend (const char* folder, const char* key, int rounds, const char* marker)
{
    for (int round = 0; round < rounds; ++round)
    {
        auto lock = UnitLock::tryAcquireIn ({ folder }, key);

        for (; ! std::holds_alternative<std::unique_ptr<UnitLock>> (lock); lock = UnitLock::tryAcquireIn ({ folder }, key))
        {
            if (std::holds_alternative<LockResults::CannotLock> (lock))
                return 4;

            ::sched_yield();
        }

        const auto alone = ::open (marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (alone < 0)
            return 3;

        ::close (alone);
        ::unlink (marker);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 5)
        return contend (argv[1], argv[2], std::atoi (argv[3]), argv[4]);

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
