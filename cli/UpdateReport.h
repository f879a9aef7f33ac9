#pragma once

#include "cli/ExitCode.h"
#include "device/QuellonScanner.h"
#include "device/SessionEvent.h"

#include <vector>

/**
    How quellon-update tells what it does: as text for a person (HumanReport) or
    as one JSON object per line for a program (JsonReport).
*/
class UpdateReport
{
public:
    virtual ~UpdateReport() = default;

    /** --list: every Quellon seen. */
    virtual void listed (const std::vector<FoundQuellon>& quellons) = 0;

    virtual void waitingForQuellon (double seconds) = 0;
    virtual void deviceFound (const FoundQuellon& quellon) = 0;
    virtual void stepStarted (UpdateStep step) = 0;
    /** secondsLeft is negative while there is nothing to estimate it from. */
    virtual void progressChanged (const ProgrammingProgress& progress, double secondsLeft) = 0;
    /** Asked to stop: the update stops as soon as the device is in a known state. */
    virtual void stopping() = 0;

    /** The last word: what happened, and what the owner can do about it. */
    virtual void finished (ExitCode code, const juce::String& message, double seconds) = 0;

    /** The words for each step, as a person reads them. */
    static juce::String describe (UpdateStep step);
    /** The words for each step in JSON. */
    static juce::String name (UpdateStep step);
};
