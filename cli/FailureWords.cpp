#include "cli/FailureWords.h"

ExitCode FailureWords::codeFor (const SessionFailure& failure)
{
    switch (failure.kind)
    {
        case FailureKind::notFound:
            return failure.step == UpdateStep::waitingForBootloader ? ExitCode::updateFailed : ExitCode::noQuellon;
        case FailureKind::accessDenied:
            return ExitCode::noQuellon;
        case FailureKind::busy:
            return ExitCode::busyWithAnotherUpdater;
        case FailureKind::cannotLock:
            return ExitCode::systemProblem;
        case FailureKind::interrupted:
            return ExitCode::interrupted;
        case FailureKind::switchRefused:
        case FailureKind::notAnswering:
        case FailureKind::gone:
        case FailureKind::imageProblem:
            break;
    }

    return ExitCode::updateFailed;
}

juce::String FailureWords::resumeAdvice (bool unitChanged)
{
    if (! unitChanged)
        return "The Quellon was not changed.";

    return "The Quellon is left in its bootloader: run quellon-update again to program it from the start.";
}

juce::String FailureWords::accessAdvice (const juce::String& where)
{
#if JUCE_LINUX
    return "A Quellon is connected at " + where + ", but this user may not open it. "
           + "Install the udev rule once (sudo packaging/linux/install-udev-rule.sh in the updater's source folder; "
           + "the vt-quellon-updater package installs it by itself), then run quellon-update again.";
#else
    return "A Quellon is connected at " + where + ", but it cannot be opened: another program may be using it. "
           + "Close that program and run quellon-update again.";
#endif
}

juce::String FailureWords::lockProblem (const SessionFailure& failure)
{
    const auto problem = failure.lockProblem.value_or (LockResults::CannotLock {});
    return "This computer does not let the updater lock the Quellon, so nothing could keep another updater off it: its lock folder "
           + juce::String (problem.folder) + " cannot be used (" + juce::String (problem.reason) + ").";
}

juce::String FailureWords::lockAdvice()
{
    return "Make that folder writable for this user, or ask the computer's administrator to";
}

juce::String FailureWords::hidSupportProblem (const std::string& reason)
{
    const auto what = "The system's USB HID support could not be started (" + juce::String (reason)
                      + "), so no Quellon can be found or opened, whether one is connected or not; nothing was touched. ";
#if JUCE_LINUX
    return what + "Ask the computer's administrator to check that HID devices (hidraw) work on it, then run quellon-update again.";
#else
    return what + "Run the updater on Windows itself (not under a layer such as Wine), or ask the computer's administrator "
           + "to check that HID devices work on it, then run quellon-update again.";
#endif
}

juce::String FailureWords::messageFor (const SessionFailure& failure, const juce::String& where)
{
    const bool changed = failure.unitTouched || failure.unitInBootloader;

    switch (failure.kind)
    {
        case FailureKind::notFound:
            if (failure.step == UpdateStep::waitingForBootloader)
                return "The Quellon did not come back in its bootloader. Unplug it, plug it in again, and run quellon-update again.";

            return "The Quellon at " + where + " went away before it could be updated.";

        case FailureKind::accessDenied:
            return accessAdvice (where);

        case FailureKind::busy:
            return "Another updater (a window or another quellon-update) is working on the Quellon at " + where
                   + "; nothing was changed. Wait until it has finished, then run quellon-update again.";

        case FailureKind::switchRefused:
            return "The Quellon did not take the request to restart into its bootloader. "
                   "Unplug it, plug it in again, and run quellon-update again.";

        case FailureKind::notAnswering:
            return "The Quellon stopped answering. " + resumeAdvice (changed);

        case FailureKind::gone:
            return "The Quellon was disconnected during the update. Connect it again "
                   "and run quellon-update: it will be programmed from the start.";

        case FailureKind::imageProblem:
            return "The firmware image this program carries could not be sent (Not a valid hex file.). " + resumeAdvice (changed);

        case FailureKind::cannotLock:
            return lockProblem (failure) + " " + lockAdvice() + ", then run quellon-update again. " + resumeAdvice (changed);

        case FailureKind::interrupted:
            break;
    }

    return "Interrupted. " + resumeAdvice (changed);
}

namespace
{
/** What happened to a unit under --watch, without what to run next. */
juce::String whatHappened (const SessionFailure& failure, const juce::String& where)
{
    switch (failure.kind)
    {
        case FailureKind::notFound:
            return failure.step == UpdateStep::waitingForBootloader ? "The Quellon did not come back in its bootloader."
                                                                    : "The Quellon at " + where + " went away before it could be updated.";
        case FailureKind::accessDenied:
            return "A Quellon is connected at " + where + ", but this user may not open it.";
        case FailureKind::busy:
            return "Another updater (a window or another quellon-update) is working on the Quellon at " + where + "; nothing was changed.";
        case FailureKind::switchRefused:
            return "The Quellon did not take the request to restart into its bootloader.";
        case FailureKind::notAnswering:
            return "The Quellon stopped answering.";
        case FailureKind::gone:
            return "The Quellon was disconnected during the update.";
        case FailureKind::imageProblem:
            return "The firmware image this program carries could not be sent (Not a valid hex file.).";
        case FailureKind::cannotLock:
            return FailureWords::lockProblem (failure);
        case FailureKind::interrupted:
            break;
    }

    return "Interrupted.";
}
} // namespace

juce::String FailureWords::watchMessageFor (const SessionFailure& failure, const juce::String& where, const UnitWatch::Verdict& verdict)
{
    const auto what = whatHappened (failure, where);

    if (failure.kind == FailureKind::busy)
        return what + " It is left alone until it is unplugged.";

    if (failure.kind == FailureKind::cannotLock)
        return what + " " + lockAdvice() + ", then unplug the Quellon and plug it in again.";

    if (verdict.next == UnitWatch::Next::beginAgainWhenBack)
        return what + " Re-seat it or leave it: it will be updated as soon as it is back.";

    return what + " It failed " + juce::String (verdict.failuresInRow) + " times in a row and is left alone until it is unplugged: "
           + "unplug it, check its cable, and plug it in again to try once more.";
}
