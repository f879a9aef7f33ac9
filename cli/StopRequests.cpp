/*
 * Adds interrupts and hang-ups into one count; the first call of unitWillBeWritten freezes the
 * hang-ups' share, and later calls change nothing.
 */
#include "cli/StopRequests.h"

#include "cli/InterruptSignals.h"

void StopRequests::unitWillBeWritten()
{
    if (hangUpsBeforeWriting < 0)
        hangUpsBeforeWriting = InterruptSignals::hangUps();
}

int StopRequests::count() const
{
    const auto hangUps = hangUpsBeforeWriting < 0 ? InterruptSignals::hangUps() : hangUpsBeforeWriting;
    return InterruptSignals::interrupts() + hangUps;
}
