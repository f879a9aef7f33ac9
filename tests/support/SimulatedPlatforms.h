#pragma once

#include "device/HidSessionPlatform.h"

#include <memory>

/** A platform over the simulated Quellons of the process, for the screens, runs and runners
    the tests build: a SessionPlatformFactory. */
inline std::unique_ptr<SessionPlatform> simulatedPlatform()
{
    return std::make_unique<HidSessionPlatform>();
}
