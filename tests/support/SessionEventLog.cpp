/*
 * Sorts a session's events by type into plain fields a test can read, and checks each against what
 * the earlier ones left there. A broken rule is put into words in faults, and the event is still
 * recorded.
 */
#include "SessionEventLog.h"

namespace
{
std::string nameOf (UpdateStep step)
{
    return "step " + std::to_string ((int) step);
}
} // namespace

void SessionEventLog::record (const SessionEvent& event)
{
    // Asked before this event is stored, so the finish or failure itself passes and only what
    // comes after it is a fault.
    if (hasEnded())
        faults.push_back ("it reported something after its last word");

    if (const auto* found = std::get_if<UnitFound> (&event))
    {
        unitsFound.push_back (found->unit);
    }
    else if (const auto* step = std::get_if<StepStarted> (&event))
    {
        // A step begun twice is a fault too; leaving steps out is not.
        if (! steps.empty() && step->step <= steps.back())
            faults.push_back ("it began " + nameOf (step->step) + " after " + nameOf (steps.back()));

        steps.push_back (step->step);
    }
    else if (const auto* progress = std::get_if<ProgressMade> (&event))
    {
        if (progress->progress.fraction < lastProgress.fraction || progress->progress.framesConfirmed < lastProgress.framesConfirmed)
        {
            progressFell = true;
            faults.push_back ("its progress went back");
        }

        // Kept even after a fall, so the next report is measured from the lower value.
        lastProgress = progress->progress;
    }
    else if (const auto* why = std::get_if<SessionFailure> (&event))
    {
        failure = *why;
    }
    else if (const auto* finish = std::get_if<SessionFinished> (&event))
    {
        // A finish is only ever reached through the last frame's answer, which the owner saw counted.
        if (lastProgress.framesTotal == 0 || lastProgress.framesConfirmed != lastProgress.framesTotal || lastProgress.fraction != 1.0)
            faults.push_back ("it finished without counting every frame");

        finished = true;
        start = finish->start;
    }
}

void SessionEventLog::clear()
{
    *this = {};
}
