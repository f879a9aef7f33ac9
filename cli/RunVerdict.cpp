/*
 * Reduces a list of outcomes to an exit code and a sentence. The code is settled first, by one of
 * two rules depending on how the units came to the run, and the wording is then picked from that
 * code, the outcomes and the scope. Records that were not kept are looked at last, and change the
 * verdict only of a run that would otherwise have ended as updated.
 */
#include "cli/RunVerdict.h"

#include "cli/FinishWords.h"
#include "words/RecordWords.h"
#include "words/RunWords.h"
#include "words/WordTemplate.h"

#include <QuellonVersion.h>
#include <algorithm>

namespace
{
// Takes a plain function pointer, so the lambdas given to it cannot capture anything.
bool any (const std::vector<UnitOutcome>& outcomes, bool (*matches) (const UnitOutcome&))
{
    return std::any_of (outcomes.begin(), outcomes.end(), matches);
}

// Only exactly 1 takes the singular wording; 0 takes the plural one.
juce::String quellonsText (int units)
{
    WordTemplate::Values values;
    values.count = juce::String (units);
    return WordTemplate::fill (units == 1 ? RunWords::oneQuellon : RunWords::quellons, values);
}
} // namespace

RunVerdict RunVerdict::of (const std::vector<UnitOutcome>& outcomes, Units units, RunScope scope, Records records)
{
    auto code = units == Units::watched ? codeOfWatched (outcomes) : codeOfChosen (outcomes);

    // Worded from the units' own code, before recordIncomplete can replace it: messageFor would
    // take that code for a run in which units were not updated.
    auto message = messageFor (code, outcomes, scope);

    // What happened to a unit comes first; a record that could not be kept, after: the units'
    // words stay those of their updates, and the last sentence says what the file lacks.
    if (records == Records::notAllKept && code == ExitCode::updated)
        return { ExitCode::recordIncomplete, message + " " + RecordWords::runIncomplete };

    return { code, message };
}

UnitTally RunVerdict::tallyOf (const std::vector<UnitOutcome>& outcomes)
{
    const auto updated = (int) std::count_if (outcomes.begin(), outcomes.end(), [] (const UnitOutcome& outcome)
                                              { return outcome.code == ExitCode::updated; });
    return { updated, (int) outcomes.size() - updated };
}

// For several units the order of the checks is the ranking: interrupted, then any failure other
// than busy, then busy, then updated. One updated and one busy give busyWithAnotherUpdater; add a
// failed one and it is updateFailed. An empty list gives updated.
ExitCode RunVerdict::codeOfChosen (const std::vector<UnitOutcome>& outcomes)
{
    // One unit's code is its own, whichever option chose it.
    if (outcomes.size() == 1)
        return outcomes.front().code;

    if (any (outcomes, [] (const UnitOutcome& outcome)
             { return outcome.code == ExitCode::interrupted; }))
        return ExitCode::interrupted;

    if (any (outcomes, [] (const UnitOutcome& outcome)
             { return outcome.code != ExitCode::updated && outcome.code != ExitCode::busyWithAnotherUpdater; }))
        return ExitCode::updateFailed;

    return any (outcomes, [] (const UnitOutcome& outcome)
                { return outcome.code == ExitCode::busyWithAnotherUpdater; })
               ? ExitCode::busyWithAnotherUpdater
               : ExitCode::updated;
}

ExitCode RunVerdict::codeOfWatched (const std::vector<UnitOutcome>& outcomes)
{
    // Ctrl-C is --watch's normal end: only a session stopped in the middle of its update makes it an interruption.
    if (any (outcomes, [] (const UnitOutcome& outcome)
             { return outcome.code == ExitCode::interrupted && outcome.unitChanged; }))
        return ExitCode::interrupted;

    // Busy has no code of its own here, unlike for chosen units: it counts as a failed update.
    if (any (outcomes, [] (const UnitOutcome& outcome)
             { return outcome.code != ExitCode::updated && outcome.code != ExitCode::interrupted; }))
        return ExitCode::updateFailed;

    return ExitCode::updated;
}

juce::String RunVerdict::messageFor (ExitCode code, const std::vector<UnitOutcome>& outcomes, RunScope scope)
{
    // Has to come before the one-unit case, which reads outcomes.front().
    if (outcomes.empty())
        return code == ExitCode::interrupted ? RunWords::interruptedBeforeAnything : RunWords::nonePluggedIn;

    if (scope == RunScope::oneUnit)
        return code == ExitCode::updated ? FinishWords::messageFor (FirmwareStarts::Started {}, false) : outcomes.front().message;

    const auto tally = tallyOf (outcomes);
    // The code alone is not enough: a watched unit interrupted before it was changed leaves the
    // code at updated, yet the tally counts it as not updated.
    const juce::String text (tally.notUpdated == 0 && code == ExitCode::updated ? RunWords::allUpToDate : RunWords::someNotUpdated);

    return text.replace ("{units}", quellonsText (tally.updated))
        .replace ("{notUpdated}", juce::String (tally.notUpdated))
        .replace ("{firmware}", QuellonVersion::firmware);
}
