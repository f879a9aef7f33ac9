/*
 * Files each event into the log by the type it holds. An event is compared with what was recorded
 * before it and stored only afterwards, so each check sees the previous value.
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
    // Asked before the event is stored, so the closing event itself is no fault but a second one
    // is.
    if (hasEnded())
        faults.push_back ("it reported something after its last word");

    if (const auto* found = std::get_if<UnitFound> (&event))
    {
        unitsFound.push_back (found->unit);
    }
    else if (const auto* step = std::get_if<StepStarted> (&event))
    {
        // Beginning the same step twice is a fault too.
        if (! steps.empty() && step->step <= steps.back())
            faults.push_back ("it began " + nameOf (step->step) + " after " + nameOf (steps.back()));

        steps.push_back (step->step);
    }
    else if (const auto* progress = std::get_if<ProgressMade> (&event))
    {
        // A fall in either number is enough, while equal numbers pass.
        if (progress->progress.fraction < lastProgress.fraction || progress->progress.framesConfirmed < lastProgress.framesConfirmed)
        {
            progressFell = true;
            faults.push_back ("its progress went back");
        }

        lastProgress = progress->progress;
    }
    else if (const auto* why = std::get_if<SessionFailure> (&event))
    {
        failure = *why;
    }
    else if (std::holds_alternative<SessionFinished> (event))
    {
        finished = true;
    }
}

void SessionEventLog::clear()
{
    *this = {};
}
