#pragma once

#include "device/SessionEvent.h"

#include <juce_core/juce_core.h>

/** The clock and the pace the command line's updates share, single unit or bench. */
namespace CommandLineTiming
{
/** How often the bus is scanned while a Quellon is awaited. */
constexpr int scanIntervalMs = 250;

/** Frames confirmed before a time left is estimated: enough for a steady rate. */
constexpr int framesBeforeEstimate = 50;

/** Milliseconds on a clock that never goes back, for deadlines and rates. */
inline double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The time programming has left at the rate so far, one unit or several; negative while there
    is nothing to estimate it from. */
inline double secondsLeft (double programmingStartedMs, const ProgrammingProgress& progress)
{
    if (progress.framesConfirmed < framesBeforeEstimate)
        return -1.0;

    return (nowMs() - programmingStartedMs) / 1000.0 / progress.framesConfirmed * (progress.framesTotal - progress.framesConfirmed);
}
} // namespace CommandLineTiming
