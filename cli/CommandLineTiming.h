#pragma once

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
} // namespace CommandLineTiming
