/*
 * Gives a failed session its exit status and its words. The status follows from the failure's
 * kind, and for notFound from the step as well. The words come from one table row of templates:
 * valuesFor gathers what they may name, WordTemplate fills them in, and followedBy joins what
 * happened to what to do. Under --watch the row's own wording comes first, and the watch's verdict
 * supplies the advice where the row has none.
 */
#include "cli/FailureWords.h"

#include "words/FailureWordsTable.h"
#include "words/HidSupportWords.h"
#include "words/ResumeWords.h"
#include "words/WatchWords.h"
#include "words/WordTemplate.h"

// There is no default label, so a compiler that checks switches over enums can warn of a kind not
// listed. Such a kind would count as updateFailed.
ExitCode FailureWords::codeFor (const SessionFailure& failure)
{
    switch (failure.kind)
    {
        case FailureKind::notFound:
            // While the bootloader is awaited, a missing unit means an update that broke off; at
            // other steps it means there was nothing to update.
            return failure.step == UpdateStep::waitingForBootloader ? ExitCode::updateFailed : ExitCode::noQuellon;
        case FailureKind::accessDenied:
        case FailureKind::notReady:
            return ExitCode::noQuellon;
        case FailureKind::busy:
        case FailureKind::inUse: // as with another updater: nothing touched, and worth trying again once it has let go
            return ExitCode::busyWithAnotherUpdater;
        case FailureKind::cannotLock:
            return ExitCode::systemProblem;
        case FailureKind::interrupted:
            return ExitCode::interrupted;
        case FailureKind::severalBootloaders:
            return ExitCode::severalQuellons;
        case FailureKind::switchRefused:
        case FailureKind::notAnswering:
        case FailureKind::gone:
        case FailureKind::imageProblem:
        case FailureKind::openFailed:
        case FailureKind::writesTimedOut:
        case FailureKind::writesFailed:
        case FailureKind::readsFailed:
            break;
    }

    return ExitCode::updateFailed;
}

juce::String FailureWords::resumeAdvice (bool unitChanged)
{
    return unitChanged ? ResumeWords::leftInBootloader : ResumeWords::notChanged;
}

juce::String FailureWords::hidSupportProblem (const std::string& reason)
{
    WordTemplate::Values values;
    values.reason = juce::String (reason);
    return WordTemplate::fill (HidSupportWords::commandLine, values);
}

namespace
{
// The initialiser goes by position, so it must follow the member order of WordTemplate::Values;
// the second member is left empty.
WordTemplate::Values valuesFor (const SessionFailure& failure, const juce::String& where)
{
    // A default problem lets the folder and reason below be read without a check.
    const auto problem = failure.lockProblem.value_or (LockResults::CannotLock {});
    // Either flag is enough: a unit in its bootloader gets that advice even when unitTouched is
    // false.
    const bool changed = failure.unitTouched || failure.unitInBootloader;
    return { where, {}, problem.folder, failure.systemReason.value_or (problem.reason), FailureWords::resumeAdvice (changed) };
}

// A null next means there is nothing to add, and what is returned without a trailing space.
juce::String followedBy (const juce::String& what, const char* next, const WordTemplate::Values& values)
{
    return next == nullptr ? what : what + " " + WordTemplate::fill (next, values);
}
} // namespace

juce::String FailureWords::messageFor (const SessionFailure& failure, const juce::String& where)
{
    const auto& row = FailureWordsTable::rowFor (failure);
    const auto values = valuesFor (failure, where);
    return followedBy (WordTemplate::fill (row.happened, values), row.whatToDo, values);
}

juce::String FailureWords::watchMessageFor (const SessionFailure& failure, const juce::String& where, const UnitWatch::Verdict& verdict)
{
    const auto& row = FailureWordsTable::rowFor (failure);
    const auto values = valuesFor (failure, where);
    const auto what = WordTemplate::fill (row.happenedUnderWatch != nullptr ? row.happenedUnderWatch : row.happened, values);

    // The row's own advice for --watch wins over the verdict, which is consulted only when there
    // is none.
    if (row.whatToDoUnderWatch != nullptr)
        return followedBy (what, row.whatToDoUnderWatch, values);

    if (verdict.next == UnitWatch::Next::beginAgainWhenBack)
        return followedBy (what, WatchWords::updatedWhenBack, values);

    auto withCount = values;
    // Only this wording gets the count: three failures in a row fill in "3".
    withCount.count = juce::String (verdict.failuresInRow);
    return followedBy (what, WatchWords::leftAlone, withCount);
}
