#pragma once

#include "engine/UnitLock.h"
#include "sim/platform/SimSessionPlatform.h"

#include <memory>
#include <string>

/** A platform over the process's simulated Quellons in real time, for the screens, runs and
    runners the tests build: a SessionPlatformFactory. */
inline std::unique_ptr<SessionPlatform> simulatedPlatform()
{
    return SimSessionPlatform::make();
}

/** A unit's machine-wide lock, taken where those platforms take theirs, as another updater's. */
inline UnitLock::Attempt lockAsAnotherUpdater (const std::string& key)
{
    return UnitLock::tryAcquireIn (SimSessionPlatform::lockFolders(), key);
}
