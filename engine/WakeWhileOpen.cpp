#include "engine/WakeWhileOpen.h"

#include "engine/WakeLock.h"

WakeWhileOpen::WakeWhileOpen (std::string reasonToShow) : reason (std::move (reasonToShow))
{
}

WakeWhileOpen::~WakeWhileOpen() = default;

void WakeWhileOpen::deviceOpened()
{
    // From here on the unit may be changed: a machine that dozes off now could leave it
    // half-written.
    held = std::make_unique<WakeLock> (reason);
}

void WakeWhileOpen::deviceClosed()
{
    held.reset();
}
