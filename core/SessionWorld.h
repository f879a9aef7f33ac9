#pragma once

#include "core/KeepAwake.h"
#include "core/SessionClock.h"
#include "core/SessionLocks.h"
#include "core/SessionPlatform.h"

/** All a SessionExecutor carries a session out over: the platform (the bus and the device,
    what differs between platforms) and the parts every platform shares, the clock, the
    machine-wide locks and, where the machine may doze off, the wake lock. */
struct SessionWorld
{
    SessionPlatform& bus;
    const SessionClock& clock;
    SessionLocks& locks;
    KeepAwake* keepAwake = nullptr; // none in virtual time
};
