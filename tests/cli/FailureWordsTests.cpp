// What a failed or finished session means to whoever runs quellon-update: the exit status a
// script acts on, and the words that tell the owner what to do. CommandLineTests checks that these reach
// standard error, and that the process exits with the status.

#include "cli/FailureWords.h"
#include "cli/FinishWords.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table below. The two text fields are matched with contains, so a row fixes only
// that part of the message and the wording around it may change. A null whatToDoUnderWatch leaves
// the watch message unchecked for that row.
struct FailureCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as googletest requires.
    const char* name;
    SessionFailure failure;
    ExitCode code;
    const char* whatToDo; // part of the message
    const char* whatToDoUnderWatch = nullptr; // part of --watch's message for a unit to begin again when back
};

// The defaults describe a failure that came before any step, with the unit untouched and not in
// its bootloader. A row spells out only what differs: Unplugged passes programming, true, true.
SessionFailure failure (FailureKind kind, std::optional<UpdateStep> step = {}, bool touched = false, bool inBootloader = false)
{
    // The values go in by position. The two bools swapped would still compile, and the rows would
    // then test another failure than they name.
    return { kind, step, touched, inBootloader };
}

/** A failure the system gave its own words for. */
SessionFailure saying (SessionFailure failed, const char* reason)
{
    // The failure was taken by value, so this changes only the copy handed back. The rows expect
    // the reason in brackets, as in "(Broken pipe)".
    failed.systemReason = reason;
    return failed;
}

// A refused lock carries its folder and reason in lockProblem rather than in systemReason, and the
// rows expect to find both in the message.
SessionFailure cannotLock (const char* folder, const char* reason)
{
    // No step and touched false, in keeping with "The Quellon was not changed.", which
    // NoLockCanBeMade expects.
    auto refused = failure (FailureKind::cannotLock);
    refused.lockProblem = LockResults::CannotLock { folder, reason };
    return refused;
}

// A kind appears more than once where its circumstances change the answer. notFound while
// enteringBootloader gives noQuellon, as the unit went away before anything was done; while
// waitingForBootloader, with both flags set, it gives updateFailed and asks for a replug.
// LockFolderNamedWithBraces checks that braces in a folder's own name reach the message as they
// are, not taken for a place to fill in.
const FailureCase failureCases[] = {
    { "GoneBeforeTheUpdate", failure (FailureKind::notFound, UpdateStep::enteringBootloader), ExitCode::noQuellon, "at 1-3 went away before it could be updated" },
    { "BootloaderNeverCame", failure (FailureKind::notFound, UpdateStep::waitingForBootloader, true, true), ExitCode::updateFailed, "Unplug it, plug it in again, and run quellon-update again." },
#if JUCE_LINUX
    { "AccessDenied", failure (FailureKind::accessDenied), ExitCode::noQuellon, "at 1-3, but this user may not open it. Install the udev rule once (sudo packaging/linux/install-udev-rule.sh in the updater's source folder;" },
#else
    { "AccessDenied", failure (FailureKind::accessDenied), ExitCode::noQuellon, "at 1-3, but this user may not open it. Ask the computer's administrator to let this user use USB devices" },
#endif
    // Only when the system said so, and on every system.
    { "InUseByAnotherProgram", failure (FailureKind::inUse), ExitCode::busyWithAnotherUpdater, "at 1-3, but another program is using it; nothing was changed. Close that program and run quellon-update again.", "another program is using it; nothing was changed. Close that program: the Quellon is left alone until it is unplugged." },
    { "NotReadyYet", failure (FailureKind::notReady), ExitCode::noQuellon, "the system was still setting it up (as Windows does the first time it is plugged in) when the updater stopped waiting. Wait until the system has finished setting it up, then run quellon-update again." },
    { "OpenFailedInTheSystemsWords", saying (failure (FailureKind::openFailed), "Input/output error"), ExitCode::updateFailed, "at 1-3, but the system could not open it (Input/output error). Unplug it, plug it in again, and run quellon-update again." },
    { "SwitchReportTheSystemCouldNotWrite", saying (failure (FailureKind::switchRefused, UpdateStep::enteringBootloader, true), "Broken pipe"), ExitCode::updateFailed, "restart into its bootloader: the system could not write to it (Broken pipe). Unplug it, plug it in again" },
    { "WritesTimedOutMidProgramming", failure (FailureKind::writesTimedOut, UpdateStep::programming, true, true), ExitCode::updateFailed, "the system's writes to it timed out. Plug it straight into the computer rather than through a hub. The Quellon is left in its bootloader" },
    { "WritesFailedInTheSystemsWords", saying (failure (FailureKind::writesFailed, UpdateStep::checking, true, true), "Broken pipe"), ExitCode::updateFailed, "The Quellon stopped answering: the system could not write to it (Broken pipe). Check its cable" },
    { "ReadsFailedInTheSystemsWords", saying (failure (FailureKind::readsFailed, UpdateStep::erasing, true, true), "Protocol error"), ExitCode::updateFailed, "The system could not read what the Quellon answered (Protocol error). Check its cable" },
    { "Busy", failure (FailureKind::busy), ExitCode::busyWithAnotherUpdater, "at 1-3; nothing was changed. Wait until it has finished" },
    { "SwitchRefused", failure (FailureKind::switchRefused, UpdateStep::enteringBootloader, true), ExitCode::updateFailed, "Unplug it, plug it in again, and run quellon-update again." },
    { "StoppedAnsweringUntouched", failure (FailureKind::notAnswering, UpdateStep::checking), ExitCode::updateFailed, "The Quellon was not changed." },
    { "StoppedAnsweringMidProgramming", failure (FailureKind::notAnswering, UpdateStep::programming, true, true), ExitCode::updateFailed, "run quellon-update again to program it from the start" },
    { "Unplugged", failure (FailureKind::gone, UpdateStep::programming, true, true), ExitCode::updateFailed, "disconnected during the update. Connect it again" },
    { "ImageProblem", failure (FailureKind::imageProblem, UpdateStep::programming, true, true), ExitCode::updateFailed, "(Not a valid hex file.)" },
    { "Interrupted", failure (FailureKind::interrupted, UpdateStep::programming, true, true), ExitCode::interrupted, "Interrupted. The Quellon is left in its bootloader" },
    { "LockFolderNamedWithBraces", cannotLock ("/srv/{where}", "Permission denied"), ExitCode::systemProblem, "its lock folder /srv/{where} cannot be used (Permission denied)." },
    { "SeveralBootloadersAfterTheSwitch", failure (FailureKind::severalBootloaders, UpdateStep::waitingForBootloader, true, true), ExitCode::severalQuellons, "so none of them was programmed. Leave connected only the Quellon being updated, then run quellon-update again", "so none of them was programmed. Leave connected only the Quellon being updated, then unplug it and plug it in again." },
    { "NoLockCanBeMade", cannotLock ("/run/lock", "Read-only file system"), ExitCode::systemProblem, "its lock folder /run/lock cannot be used (Read-only file system). Make that folder writable for this user, or ask the computer's administrator to, then run quellon-update again. The Quellon was not changed.", "its lock folder /run/lock cannot be used (Read-only file system). Make that folder writable for this user, or ask the computer's administrator to, then unplug the Quellon and plug it in again." },
};

// googletest finds this through the namespace of FailureCase, so it has to stay beside the struct.
// Without it, a failing row would be shown as raw bytes instead of its name.
void PrintTo (const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class FailureWordsFor : public testing::TestWithParam<FailureCase>
{
};
} // namespace

// Runs once for each row, as a test of its own. The checks are EXPECTs, so a wrong status does not
// hide a wrong message.
TEST_P (FailureWordsFor, EachFailureGivesItsStatusAndWhatToDo)
{
    const auto& row = GetParam();
    EXPECT_EQ (FailureWords::codeFor (row.failure), row.code);

    // The rows that quote a place say "at 1-3", so this argument and the table must change
    // together.
    const auto message = FailureWords::messageFor (row.failure, "1-3");
    EXPECT_TRUE (message.contains (row.whatToDo)) << message;

    // Only InUseByAnotherProgram, SeveralBootloadersAfterTheSwitch and NoLockCanBeMade give words
    // for --watch.
    if (row.whatToDoUnderWatch == nullptr)
        return;

    // The verdict after a first failure. The watch fragments in the table are written for this
    // one, not for a unit that is given up after several failures.
    UnitWatch::Verdict beginAgain;
    beginAgain.next = UnitWatch::Next::beginAgainWhenBack;
    beginAgain.failuresInRow = 1;
    const auto watchMessage = FailureWords::watchMessageFor (row.failure, "1-3", beginAgain);
    EXPECT_TRUE (watchMessage.contains (row.whatToDoUnderWatch)) << watchMessage;
}

// Names each test after its row. By default googletest would number them, and a row put in the
// middle would rename those after it.
INSTANTIATE_TEST_SUITE_P (Table, FailureWordsFor, testing::ValuesIn (failureCases), [] (const auto& info)
                          { return std::string (info.param.name); });

// Whatever the kind, each front end's words are whole: said, and with nothing left unfilled.
TEST (FailureWords, TellEveryKindOfFailureInEveryRunAndUnderWatch)
{
    // Two verdicts, so that both sorts of watch message are built: one for a unit to begin again,
    // the other with next left at its default after three failures in a row.
    UnitWatch::Verdict beginAgain, leftAlone;
    beginAgain.next = UnitWatch::Next::beginAgainWhenBack;
    leftAlone.failuresInRow = 3;

    // Counts through the enum's values, which relies on their running from 0 without gaps and on
    // readsFailed being the last. A kind added after it is not covered until this bound moves.
    for (int kind = 0; kind <= (int) FailureKind::readsFailed; ++kind)
    {
        for (const auto step : { UpdateStep::enteringBootloader, UpdateStep::waitingForBootloader })
        {
            // Each kind gets a system reason, even those that have none in the table, while
            // lockProblem is never set. cannotLock must therefore give whole sentences without a
            // folder to name.
            const auto failed = saying (failure ((FailureKind) kind, step), "Input/output error");
            SCOPED_TRACE ("failure " + std::to_string (kind) + " after step " + std::to_string ((int) step));

            for (const auto& words : { FailureWords::messageFor (failed, "1-3"),
                                       FailureWords::watchMessageFor (failed, "1-3", beginAgain),
                                       FailureWords::watchMessageFor (failed, "1-3", leftAlone) })
            {
                // An empty message fails here too, having no last character. The brace check below
                // works because nothing passed in contains a brace.
                EXPECT_TRUE (words.endsWithChar ('.')) << words;
                EXPECT_FALSE (words.containsAnyOf ("{}")) << words;
            }
        }
    }
}

// Not a session's failure: without the system's USB HID support nothing is looked for at all, and
// "no Quellon found" would not be true.
TEST (FailureWords, SayTheSystemsHidSupportCouldNotStartWithItsReason)
{
    // The reason has a colon of its own and must still appear whole within the brackets.
    const auto message = FailureWords::hidSupportProblem ("resolve DLL functions: Procedure not found");
    EXPECT_TRUE (message.startsWith ("The system's USB HID support could not be started (resolve DLL functions: Procedure not found)")) << message;
    EXPECT_TRUE (message.contains ("whether one is connected or not; nothing was touched.")) << message;
    EXPECT_TRUE (message.endsWith ("then run quellon-update again.")) << message;
}

// A programmed unit is up to date once it has left its bootloader; one that stayed needs the
// owner's hands, not another update.
TEST (FinishWords, TellHowTheStartOfTheNewFirmwareWasSeen)
{
    // The release is read byte by byte: 0x01 before the point and 0x02 as two digits after it,
    // giving "1.02". The 0.53 is not passed in by this test, so both strings must agree with the
    // version FinishWords itself names.
    FoundUnit back;
    back.releaseNumber = 0x0102;
    const juce::String upToDate = "The Quellon is up to date: firmware 0.53 is programmed and started.";
    const juce::String notStarted = "Firmware 0.53 is programmed, but the Quellon did not restart: switch it off and on to start the new firmware.";

    // Started counts as updated with or without a unit inside; only the row that holds one has
    // words for backInFirmware. NotStarted is the one outcome whose message grows under --watch.
    const struct
    {
        // Only labels a failed check, since all rows run within one test.
        const char* name;
        FirmwareStart start;
        ExitCode code;
        juce::String message, underWatch, backInFirmware;
    } rows[] = {
        { "seen back in its firmware", FirmwareStarts::Started { back }, ExitCode::updated, upToDate, upToDate, "The Quellon came back running its firmware (release 1.02)." },
        { "gone from its bootloader", FirmwareStarts::Started {}, ExitCode::updated, upToDate, upToDate, "" },
        { "still in its bootloader", FirmwareStarts::NotStarted {}, ExitCode::programmedNotStarted, notStarted, notStarted + " It is left alone while it stays plugged in.", "" },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (FinishWords::codeFor (row.start), row.code) << row.name;
        EXPECT_EQ (FinishWords::messageFor (row.start, false), row.message) << row.name;
        EXPECT_EQ (FinishWords::messageFor (row.start, true), row.underWatch) << row.name;
        EXPECT_EQ (FinishWords::backInFirmware (row.start), row.backInFirmware) << row.name;
    }
}
