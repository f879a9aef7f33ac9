#pragma once

#include <chrono>

/** The time a session runs on: monotonic, from any origin, so that a wall-clock correction
    never holds back or rushes a resend. The programs run on a SteadyClock; the tests on a
    virtual one that moves only when the test moves it. */
class SessionClock
{
public:
    using Time = std::chrono::milliseconds;

    virtual ~SessionClock() = default;

    virtual Time now() const = 0;
};
