#pragma once

#include "core/SessionEvent.h"

#include <optional>
#include <string>
#include <vector>

/**
    Everything a session reported, as a test reads it, whichever way the session ran: in
    virtual time, or on the real worker thread. It also notes what must never happen in any
    session's reports: progress that goes back, a step begun after a later one, a word after
    the last, a finish before every frame was counted.
*/
class SessionEventLog
{
public:
    void record (const SessionEvent& event);
    /** Forgets everything recorded. */
    void clear();

    bool hasEnded() const noexcept { return finished || failure.has_value(); }

    std::vector<UpdateStep> steps;
    std::vector<FoundUnit> unitsFound;
    ProgrammingProgress lastProgress;
    bool progressFell = false;
    bool finished = false;
    std::optional<FirmwareStart> start; // how the finish saw the new firmware start
    std::optional<SessionFailure> failure;
    /** What went against the rules above, in words. */
    std::vector<std::string> faults;
};
