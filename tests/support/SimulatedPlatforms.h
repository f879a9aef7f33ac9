#pragma once

#include "sim/platform/SimSessionPlatform.h"

#include <memory>

/** A platform over the process's simulated Quellons in real time, for the screens, runs and
    runners the tests build: a SessionPlatformFactory. */
inline std::unique_ptr<SessionPlatform> simulatedPlatform()
{
    return SimSessionPlatform::make();
}
