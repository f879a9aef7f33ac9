#pragma once

#include "core/SessionEvent.h"

#include <chrono>

/** The clock and the pace the command line's updates share, single unit or bench. */
namespace CommandLineTiming
{
/** The one clock of the command line's deadlines, durations and rates: monotonic, like the
    engine's, so that a wall-clock correction never moves a deadline or bends a rate. */
using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
/** Spans of time, counted as the engine counts them. */
using std::chrono::milliseconds;

/** How often the bus is scanned while a Quellon is awaited. */
constexpr milliseconds scanInterval { 250 };

/** Frames confirmed before a time left is estimated: enough for a steady rate. */
constexpr int framesBeforeEstimate = 50;

inline Time now()
{
    return Clock::now();
}

/** The time from one moment to a later one, in seconds as the reports give it. */
inline double secondsBetween (Time from, Time to)
{
    return std::chrono::duration<double> (to - from).count();
}

/** The time programming has left at the rate so far, one unit or several; negative while there
    is nothing to estimate it from. */
inline double secondsLeft (Time programmingStarted, const ProgrammingProgress& progress)
{
    if (progress.framesConfirmed < framesBeforeEstimate)
        return -1.0;

    return secondsBetween (programmingStarted, now()) / progress.framesConfirmed * (progress.framesTotal - progress.framesConfirmed);
}
} // namespace CommandLineTiming
