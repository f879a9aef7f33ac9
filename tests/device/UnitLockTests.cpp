#include "device/UnitLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
        ASSERT_NE (lock, nullptr);
        EXPECT_EQ (UnitLock::tryAcquire (unit), nullptr);

        const auto other = UnitLock::tryAcquire (otherUnit);
        EXPECT_NE (other, nullptr);
    }

    EXPECT_NE (UnitLock::tryAcquire (unit), nullptr);
}

TEST_F (UnitLockTest, ExcludesOtherProcessesAndIsFreeOnceTheHolderIsKilled)
{
    const auto unit = keyFor ("killed");
    LockHolderProcess holder (unit);
    ASSERT_EQ (holder.firstLine(), "held");

    EXPECT_EQ (UnitLock::tryAcquire (unit), nullptr);
    {
        LockHolderProcess second (unit);
        EXPECT_EQ (second.firstLine(), "busy");
    }

    holder.killHard();
    EXPECT_NE (UnitLock::tryAcquire (unit), nullptr);
}
