#include "engine/UnitLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

std::string randomHex()
{
    std::random_device source;
    char digits[17] = {};
    std::snprintf (digits, sizeof (digits), "%08x%08x", source(), source());
    return digits;
}

/** Names this test process's keys: the lock is machine-wide, and other test processes run meanwhile. */
const std::string ownToken = randomHex();

std::string keyFor (const char* name)
{
    return "unit-lock-test-" + ownToken + "-" + name;
}

fs::path temporaryFolder()
{
    const auto* folder = std::getenv ("TMPDIR");
    return folder != nullptr ? folder : "/tmp";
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
        for (const auto& folder : { fs::path ("/run/lock"), fs::path ("/var/lock"), temporaryFolder() })
        {
            std::error_code error;

            for (fs::directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
                if (entry->path().filename().string().find (ownToken) != std::string::npos)
                    fs::remove (entry->path(), error);
        }
    }
};

/** UnitLockHolder in a process of its own, with a pipe to read what it says. */
class LockHolderProcess
{
public:
    explicit LockHolderProcess (const std::string& key)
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

        char* arguments[] = { const_cast<char*> (UNIT_LOCK_HOLDER_PATH), const_cast<char*> (key.c_str()), nullptr };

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
    const auto notAFolder = temporaryFolder() / keyFor ("not-a-folder");
    ASSERT_TRUE (std::ofstream (notAFolder) << "a file, where a folder should be");
    const auto missing = temporaryFolder() / keyFor ("missing");
    const auto unit = keyFor ("no-folder");

    const auto refused = UnitLock::tryAcquireIn ({ missing, notAFolder }, unit);
    const auto* problem = std::get_if<LockResults::CannotLock> (&refused);
    ASSERT_NE (problem, nullptr);

    // The folder named is the first that is there at all; the reason is the system's own.
    EXPECT_EQ (problem->folder, notAFolder.string());
    EXPECT_EQ (problem->reason, std::generic_category().message (ENOTDIR));

    // A folder further on that can hold it is used, and the lock in it excludes as ever.
    const std::vector<fs::path> folders { missing, notAFolder, temporaryFolder() };
    const auto lock = UnitLock::tryAcquireIn (folders, unit);
    ASSERT_TRUE (isTaken (lock));
    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn (folders, unit)));
}
