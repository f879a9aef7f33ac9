// The system's error codes as the reasons a session acts on: each system's table, on any
// system, as the mappings are plain functions of the codes.

#include "engine/SystemReasons.h"

#include <cerrno>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{
// One line of a mapping table: the code fed in and the variant that must come out. The code is a
// plain int so that errno values and Windows error numbers share the type; the Windows tests cast
// it to uint32_t at the call.
template <typename Result>
struct Row
{
    const char* name;
    int code;
    Result expected;
};

/** Equal alternatives, and equal words where the system gave them. */
template <typename Result, typename Failed>
void expectSame (const Result& result, const Result& expected, const char* name)
{
    // Two variants with the same index hold the same alternative. For alternatives other than
    // Failed this is the whole comparison.
    EXPECT_EQ (result.index(), expected.index()) << name;

    // Rests on the expected value, not the result, so words are compared only in rows that expect
    // a Failed.
    if (const auto* failed = std::get_if<Failed> (&expected))
    {
        // Returns from this helper before std::get could throw on another alternative. If Failed
        // is expected and Gone comes back, the index check and this one both report, and the
        // caller's loop goes on to the next row.
        ASSERT_TRUE (std::holds_alternative<Failed> (result)) << name;
        EXPECT_EQ (std::get<Failed> (result).reason, failed->reason) << name;
    }
}

// Expected words are taken from the system at run time, so the tables hold no text that differs
// between C libraries.
std::string wordsOf (int error)
{
    return SystemReasons::errnoText (error);
}
} // namespace

TEST (SystemReasons, OpenErrnoTellsPermissionFromAUnitThatLeft)
{
    const Row<OpenResult> rows[] = {
        { "EACCES", EACCES, OpenResults::PermissionDenied {} },
        { "EPERM", EPERM, OpenResults::PermissionDenied {} },
        { "ENOENT", ENOENT, OpenResults::Gone {} },
        { "ENODEV", ENODEV, OpenResults::Gone {} },
        { "ENXIO", ENXIO, OpenResults::Gone {} },
        { "EBUSY", EBUSY, OpenResults::InUse {} },
        { "EIO", EIO, OpenResults::Failed { wordsOf (EIO) } },
        { "EMFILE", EMFILE, OpenResults::Failed { wordsOf (EMFILE) } },
    };

    // Failed appears in no parameter of expectSame, so it cannot be deduced and both template
    // arguments are spelled out.
    for (const auto& row : rows)
        expectSame<OpenResult, OpenResults::Failed> (SystemReasons::ofOpenErrno (row.code), row.expected, row.name);

    // The rows only compare one text with another, and two empty ones would match. This makes sure
    // that EIO at least has words.
    EXPECT_FALSE (wordsOf (EIO).empty());
}

TEST (SystemReasons, WriteErrnoTellsATimeoutFromAUnitThatLeft)
{
    const Row<WriteResult> rows[] = {
        { "ETIMEDOUT", ETIMEDOUT, WriteResults::TimedOut {} },
        { "ENODEV", ENODEV, WriteResults::Gone {} },
        { "ESHUTDOWN", ESHUTDOWN, WriteResults::Gone {} },
        { "ENOENT", ENOENT, WriteResults::Gone {} },
        { "EPIPE", EPIPE, WriteResults::Failed { wordsOf (EPIPE) } }, // a stalled endpoint: the unit refused it
        { "EPROTO", EPROTO, WriteResults::Failed { wordsOf (EPROTO) } },
        { "EIO", EIO, WriteResults::Failed { wordsOf (EIO) } },
    };

    for (const auto& row : rows)
        expectSame<WriteResult, WriteResults::Failed> (SystemReasons::ofWriteErrno (row.code), row.expected, row.name);
}

TEST (SystemReasons, ReadErrnoTellsAHungUpNodeAsGoneAndASignalAsNothingYet)
{
    // The same code can mean different things by call: EIO is Gone here, but Failed for an open or
    // a write. Code 0 stands for a hang-up that came without an errno, so it must not be taken for
    // success. EINTR and EAGAIN leave the unit readable, hence NothingYet rather than a failure.
    const Row<ReadResult> rows[] = {
        { "poll's hang-up", 0, ReadResults::Gone {} },
        { "EIO", EIO, ReadResults::Gone {} },
        { "ENODEV", ENODEV, ReadResults::Gone {} },
        { "EINTR", EINTR, ReadResults::NothingYet {} },
        { "EAGAIN", EAGAIN, ReadResults::NothingYet {} },
        { "EPROTO", EPROTO, ReadResults::Failed { wordsOf (EPROTO) } },
        { "EOVERFLOW", EOVERFLOW, ReadResults::Failed { wordsOf (EOVERFLOW) } },
    };

    for (const auto& row : rows)
        expectSame<ReadResult, ReadResults::Failed> (SystemReasons::ofReadErrno (row.code), row.expected, row.name);
}

// Windows' codes by their numbers in winerror.h; the engine's own table checks them against it
// where it is built for Windows.
TEST (SystemReasons, WindowsOpenErrorsTellEachReason)
{
    const Row<OpenResult> rows[] = {
        { "ERROR_ACCESS_DENIED", 5, OpenResults::PermissionDenied {} },
        { "ERROR_SHARING_VIOLATION", 32, OpenResults::InUse {} },
        { "ERROR_BUSY", 170, OpenResults::InUse {} },
        { "ERROR_DEVICE_IN_USE", 2404, OpenResults::InUse {} },
        { "ERROR_FILE_NOT_FOUND", 2, OpenResults::Gone {} },
        { "ERROR_PATH_NOT_FOUND", 3, OpenResults::Gone {} },
        { "ERROR_DEV_NOT_EXIST", 55, OpenResults::Gone {} },
        { "ERROR_NO_SUCH_DEVICE", 433, OpenResults::Gone {} },
        { "ERROR_DEVICE_NOT_CONNECTED", 1167, OpenResults::Gone {} },
        { "ERROR_DEVICE_REMOVED", 1617, OpenResults::Gone {} },
        { "ERROR_NOT_READY", 21, OpenResults::NotReady {} },
        { "ERROR_DEVICE_NOT_AVAILABLE", 4319, OpenResults::NotReady {} },
        { "ERROR_GEN_FAILURE", 31, OpenResults::Failed { "A device attached to the system is not functioning." } },
    };

    // Every code is passed the same words, but only the row for 31 expects a Failed, so only there
    // must they come back unchanged. For the others the words play no part in the result.
    for (const auto& row : rows)
        expectSame<OpenResult, OpenResults::Failed> (SystemReasons::ofOpenWindowsError ((uint32_t) row.code, "A device attached to the system is not functioning."),
                                                     row.expected,
                                                     row.name);
}

TEST (SystemReasons, WindowsWriteAndReadErrorsTellATimeoutFromAUnitThatLeft)
{
    // Both passed to the mappings and expected back from them, so code 50 must yield exactly this
    // text for a write and for a read.
    const std::string words = "The request is not supported.";
    const Row<WriteResult> writes[] = {
        { "ERROR_IO_PENDING (hidapi's wait ran out)", 997, WriteResults::TimedOut {} },
        { "WAIT_TIMEOUT", 258, WriteResults::TimedOut {} },
        { "ERROR_SEM_TIMEOUT", 121, WriteResults::TimedOut {} },
        { "ERROR_TIMEOUT", 1460, WriteResults::TimedOut {} },
        { "ERROR_DEVICE_NOT_CONNECTED", 1167, WriteResults::Gone {} },
        { "ERROR_FILE_NOT_FOUND", 2, WriteResults::Gone {} },
        { "ERROR_NOT_SUPPORTED", 50, WriteResults::Failed { words } },
    };

    for (const auto& row : writes)
        expectSame<WriteResult, WriteResults::Failed> (SystemReasons::ofWriteWindowsError ((uint32_t) row.code, words), row.expected, row.name);

    const Row<ReadResult> reads[] = {
        { "ERROR_DEVICE_NOT_CONNECTED", 1167, ReadResults::Gone {} },
        { "ERROR_DEVICE_REMOVED", 1617, ReadResults::Gone {} },
        { "ERROR_NOT_SUPPORTED", 50, ReadResults::Failed { words } },
    };

    for (const auto& row : reads)
        expectSame<ReadResult, ReadResults::Failed> (SystemReasons::ofReadWindowsError ((uint32_t) row.code, words), row.expected, row.name);
}

#ifdef _WIN32
TEST (SystemReasons, WindowsWordsAreTheSystemsWithoutItsLineBreak)
{
    const auto words = SystemReasons::windowsErrorText (ERROR_SHARING_VIOLATION);
    EXPECT_FALSE (words.empty());
    // Looking at the last character is enough for either half of a line break: an untouched "\r\n"
    // fails here, and one that lost only its '\n' fails on the '\r' below.
    EXPECT_NE (words.back(), '\n');
    EXPECT_NE (words.back(), '\r');
}
#endif
