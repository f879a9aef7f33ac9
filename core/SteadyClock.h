#pragma once

#include "core/SessionClock.h"

/** The system's steady clock, from the moment this one was made. */
class SteadyClock final : public SessionClock
{
public:
    SteadyClock() : started (std::chrono::steady_clock::now()) {}

    Time now() const override { return std::chrono::duration_cast<Time> (std::chrono::steady_clock::now() - started); }

private:
    const std::chrono::steady_clock::time_point started;
};
