#include "device/UnitLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace
{
/** Names this test process's keys: the lock is machine-wide, and other test processes run meanwhile. */
const juce::String ownToken = juce::String::toHexString (juce::Random().nextInt64());

juce::String keyFor (const char* name)
{
    return "unit-lock-test-" + ownToken + "-" + name;
}

bool isTaken (const UnitLock::Attempt& attempt)
{
    return std::holds_alternative<std::unique_ptr<UnitLock>> (attempt);
}

bool isHeldByAnother (const UnitLock::Attempt& attempt)
{
    return std::holds_alternative<LockResults::HeldByAnother> (attempt);
}

/** Lock files are never deleted by the program; the ones of this process's keys may be. */
class UnitLockTest : public testing::Test
{
protected:
    void TearDown() override
    {
        for (const auto& folder : { juce::File ("/run/lock"), juce::File ("/var/lock"), juce::File::getSpecialLocation (juce::File::tempDirectory) })
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + ownToken + "*"))
                file.deleteFile();
    }
};

/** UnitLockHolder in a process of its own, with a pipe to read what it says. */
class LockHolderProcess
{
public:
    explicit LockHolderProcess (const juce::String& key)
    {
        int output[2] = { -1, -1 }, input[2] = { -1, -1 };

        if (::pipe2 (output, O_CLOEXEC) != 0 || ::pipe2 (input, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose (&actions, output[0]);
        posix_spawn_file_actions_addclose (&actions, input[1]);

        const auto keyText = key.toStdString();
        char* arguments[] = { const_cast<char*> (UNIT_LOCK_HOLDER_PATH), const_cast<char*> (keyText.c_str()), nullptr };

        if (posix_spawn (&pid, UNIT_LOCK_HOLDER_PATH, &actions, nullptr, arguments, environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (output[1]);
        ::close (input[0]);
        reply = output[0];
        stdinOfChild = input[1];
    }

    ~LockHolderProcess()
    {
        killHard();
        ::close (reply);
        ::close (stdinOfChild);
    }

    /** Waits for its one line: "held" or "busy". */
    std::string firstLine()
    {
        std::string line;
        char c = 0;

        while (::read (reply, &c, 1) == 1 && c != '\n')
            line += c;

        return line;
    }

    /** SIGKILL: it gets no chance to let go of anything itself. Returns once it is gone. */
    void killHard()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int reply = -1, stdinOfChild = -1;
};
} // namespace

TEST_F (UnitLockTest, OneHolderPerKeyInOneProcess)
{
    const auto unit = keyFor ("one"), otherUnit = keyFor ("other");

    {
        auto lock = UnitLock::tryAcquire (unit);
        ASSERT_TRUE (isTaken (lock));
        EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquire (unit)));

        const auto other = UnitLock::tryAcquire (otherUnit);
        EXPECT_TRUE (isTaken (other));
    }

    EXPECT_TRUE (isTaken (UnitLock::tryAcquire (unit)));
}

TEST_F (UnitLockTest, ExcludesOtherProcessesAndIsFreeOnceTheHolderIsKilled)
{
    const auto unit = keyFor ("killed");
    LockHolderProcess holder (unit);
    ASSERT_EQ (holder.firstLine(), "held");

    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquire (unit)));
    {
        LockHolderProcess second (unit);
        EXPECT_EQ (second.firstLine(), "busy");
    }

    holder.killHard();
    EXPECT_TRUE (isTaken (UnitLock::tryAcquire (unit)));
}

// The machine's own lock folders cannot be made unusable here without root's tricks (this
// runs as root too, which writes through any mode): folders that cannot hold a file for
// anyone stand in for them.
TEST_F (UnitLockTest, NoFolderThatCanHoldTheFileIsTheSystemsProblemNotAnotherHolder)
{
    const juce::TemporaryFile scratch;
    const auto notAFolder = scratch.getFile();
    ASSERT_TRUE (notAFolder.replaceWithText ("a file, where a folder should be"));
    const auto missing = notAFolder.getSiblingFile (notAFolder.getFileName() + "-missing");
    const auto unit = keyFor ("no-folder");

    const auto refused = UnitLock::tryAcquireIn ({ missing, notAFolder }, unit);
    const auto* problem = std::get_if<LockResults::CannotLock> (&refused);
    ASSERT_NE (problem, nullptr);

    // The folder named is the first that is there at all; the reason is the system's own.
    EXPECT_EQ (problem->folder, notAFolder.getFullPathName().toStdString());
    EXPECT_EQ (problem->reason, std::generic_category().message (ENOTDIR));

    // A folder further on that can hold it is used, and the lock in it excludes as ever.
    const auto folders = juce::Array<juce::File> { missing, notAFolder, juce::File::getSpecialLocation (juce::File::tempDirectory) };
    const auto lock = UnitLock::tryAcquireIn (folders, unit);
    ASSERT_TRUE (isTaken (lock));
    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn (folders, unit)));
}
