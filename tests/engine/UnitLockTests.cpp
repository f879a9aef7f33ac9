#include "engine/UnitLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

/** The user that plays "another user" when the tests run as root: nobody. */
constexpr uid_t anotherUser = 65534;

bool runAsRoot()
{
    return ::geteuid() == 0;
}

/** A folder of this test's own under $TMPDIR (else /tmp), removed with all it holds: the
    machine's lock folders are never touched. */
class PrivateFolder
{
public:
    PrivateFolder()
    {
        const auto* temporary = std::getenv ("TMPDIR");
        auto pattern = (fs::path (temporary != nullptr ? temporary : "/tmp") / "unit-lock-XXXXXX").string();

        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~PrivateFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    PrivateFolder (const PrivateFolder&) = delete;
    PrivateFolder& operator= (const PrivateFolder&) = delete;

    fs::path path;
};

bool isTaken (const UnitLock::Attempt& attempt)
{
    return std::holds_alternative<std::unique_ptr<UnitLock>> (attempt);
}

bool isHeldByAnother (const UnitLock::Attempt& attempt)
{
    return std::holds_alternative<LockResults::HeldByAnother> (attempt);
}

mode_t permissionsOf (const fs::path& file)
{
    struct stat status
    {
    };
    return ::lstat (file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

/** Whatever a lock could have changed in a folder: each name's type, mode, owner, number of
    names, where a link points and what a file holds. */
std::string everythingIn (const fs::path& folder)
{
    std::vector<std::string> entries;
    std::error_code error;

    for (fs::directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
    {
        struct stat status
        {
        };
        std::ostringstream text;
        const auto path = entry->path();
        ::lstat (path.c_str(), &status);
        text << path.filename().string() << ": " << std::oct << status.st_mode << std::dec << " owner " << status.st_uid << " links " << status.st_nlink;

        if (S_ISLNK (status.st_mode))
            text << " -> " << fs::read_symlink (path, error).string();
        else if (S_ISREG (status.st_mode))
            text << " holding '" << std::string (std::istreambuf_iterator<char> (std::ifstream (path).rdbuf()), {}) << "'";

        entries.push_back (text.str());
    }

    std::sort (entries.begin(), entries.end());
    std::string all;

    for (const auto& entry : entries)
        all += entry + "\n";

    return all;
}

/** Tries in another thread: an attempt that blocks on what stands under the name fails the
    test instead of hanging it. */
UnitLock::Attempt tryWithoutBlocking (const std::vector<fs::path>& folders, const std::string& key)
{
    auto attempt = std::async (std::launch::async, [&]
                               { return UnitLock::tryAcquireIn (folders, key); });

    if (attempt.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the attempt blocked";

        // A reader blocked on a named pipe waits for a writer: one lets it go.
        const auto file = folders.front() / UnitLock::fileNameFor (key);
        ::close (::open (file.c_str(), O_WRONLY | O_NONBLOCK));
    }

    return attempt.get();
}

/** UnitLockHolder in a process of its own, with a pipe to read what it says. */
class LockHolderProcess
{
public:
    LockHolderProcess (const fs::path& folder, const std::string& key)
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

        auto folderArgument = folder.string();
        char* arguments[] = { const_cast<char*> (UNIT_LOCK_HOLDER_PATH), folderArgument.data(), const_cast<char*> (key.c_str()), nullptr };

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

TEST (UnitLock, OneHolderPerKeyInOneProcess)
{
    PrivateFolder folder;
    const std::vector<fs::path> folders { folder.path };

    {
        auto lock = UnitLock::tryAcquireIn (folders, "one");
        ASSERT_TRUE (isTaken (lock));
        EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn (folders, "one")));

        const auto other = UnitLock::tryAcquireIn (folders, "other");
        EXPECT_TRUE (isTaken (other));
    }

    EXPECT_TRUE (isTaken (UnitLock::tryAcquireIn (folders, "one")));
}

TEST (UnitLock, ExcludesOtherProcessesAndIsFreeOnceTheHolderIsKilled)
{
    PrivateFolder folder;
    LockHolderProcess holder (folder.path, "killed");
    ASSERT_EQ (holder.firstLine(), "held");

    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn ({ folder.path }, "killed")));
    {
        LockHolderProcess second (folder.path, "killed");
        EXPECT_EQ (second.firstLine(), "busy");
    }

    holder.killHard();
    EXPECT_TRUE (isTaken (UnitLock::tryAcquireIn ({ folder.path }, "killed")));
}

// Each holder removes the file as it lets go, while others are opening it: one that locked a
// file just removed must try again, or two would hold the unit at once.
TEST (UnitLock, ALockLetGoLeavesNoFileYetHoldersRacingItsRemovalStillExcludeEachOther)
{
    PrivateFolder folder;
    const auto marker = (folder.path / "held").string();
    auto folderArgument = folder.path.string();
    std::vector<pid_t> contenders;

    for (int each = 0; each < 4; ++each)
    {
        char* arguments[] = { const_cast<char*> (UNIT_LOCK_HOLDER_PATH), folderArgument.data(), const_cast<char*> ("raced"), const_cast<char*> ("300"), const_cast<char*> (marker.c_str()), nullptr };
        pid_t pid = -1;
        ASSERT_EQ (posix_spawn (&pid, UNIT_LOCK_HOLDER_PATH, nullptr, nullptr, arguments, environ), 0);
        contenders.push_back (pid);
    }

    for (const auto pid : contenders)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "a round was not held alone (status " << status << ")";
    }

    EXPECT_TRUE (fs::is_empty (folder.path)) << "a lock file was left behind";

    // One held and let go in this process leaves nothing either; one killed leaves its file,
    // which the next holder takes and removes.
    EXPECT_TRUE (isTaken (UnitLock::tryAcquireIn ({ folder.path }, "mine")));
    EXPECT_TRUE (fs::is_empty (folder.path));
    {
        LockHolderProcess killed (folder.path, "killed");
        ASSERT_EQ (killed.firstLine(), "held");
    }
    EXPECT_FALSE (fs::is_empty (folder.path));
    EXPECT_TRUE (isTaken (UnitLock::tryAcquireIn ({ folder.path }, "killed")));
    EXPECT_TRUE (fs::is_empty (folder.path));
}

// The machine's own lock folders cannot be made unusable here without root's tricks (this
// runs as root too, which writes through any mode): folders that cannot hold a file for
// anyone stand in for them.
TEST (UnitLock, NoFolderThatCanHoldTheFileIsTheSystemsProblemNotAnotherHolder)
{
    PrivateFolder scratch, usable;
    const auto notAFolder = scratch.path / "not-a-folder";
    ASSERT_TRUE (std::ofstream (notAFolder) << "a file, where a folder should be");
    const auto missing = scratch.path / "missing";

    const auto refused = UnitLock::tryAcquireIn ({ missing, notAFolder }, "no-folder");
    const auto* problem = std::get_if<LockResults::CannotLock> (&refused);
    ASSERT_NE (problem, nullptr);

    // The folder named is the first that is there at all; the reason is the system's own.
    EXPECT_EQ (problem->folder, notAFolder.string());
    EXPECT_EQ (problem->reason, std::generic_category().message (ENOTDIR));

    // A folder further on that can hold it is used, and the lock in it excludes as ever.
    const std::vector<fs::path> folders { missing, notAFolder, usable.path };
    const auto lock = UnitLock::tryAcquireIn (folders, "no-folder");
    ASSERT_TRUE (isTaken (lock));
    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn (folders, "no-folder")));
}

// Anyone may write the machine's lock folder, and the names are known: what another user
// leaves under a lock file's name must neither be followed nor changed (root would otherwise
// make a linked /etc/shadow anyone's), nor block the attempt. Nor is the next folder tried:
// an updater that locked there would not keep off one that locks here.
TEST (UnitLock, WhatElseStandsUnderTheNameIsRefusedAndLeftAsItWas)
{
    struct Planted
    {
        const char* what;
        const char* said; // in the reason
        void (*plant) (const fs::path& name, const fs::path& privateFile);
    };

    const Planted cases[] = {
        { "a link to another user's private file", "is a symbolic link", [] (const fs::path& name, const fs::path& privateFile)
          { ASSERT_EQ (::symlink (privateFile.c_str(), name.c_str()), 0); } },
        { "a link to nothing", "is a symbolic link", [] (const fs::path& name, const fs::path& privateFile)
          { ASSERT_EQ (::symlink ((privateFile.parent_path() / "nothing").c_str(), name.c_str()), 0); } },
        { "another name of another user's private file", "has other names", [] (const fs::path& name, const fs::path& privateFile)
          { ASSERT_EQ (::link (privateFile.c_str(), name.c_str()), 0); } },
        { "a named pipe", "is a named pipe", [] (const fs::path& name, const fs::path&)
          { ASSERT_EQ (::mkfifo (name.c_str(), 0600), 0); } },
        { "a folder", "is a folder", [] (const fs::path& name, const fs::path&)
          { ASSERT_EQ (::mkdir (name.c_str(), 0700), 0); } },
        { "a socket", "is a socket", [] (const fs::path& name, const fs::path&)
          {
              sockaddr_un address {};
              address.sun_family = AF_UNIX;
              ASSERT_LT (name.string().size(), sizeof (address.sun_path)) << "a shorter TMPDIR is needed";
              name.string().copy (address.sun_path, sizeof (address.sun_path) - 1);
              const auto socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
              ASSERT_EQ (::bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
              ::close (socket);
          } },
    };

    for (const auto& planted : cases)
    {
        SCOPED_TRACE (planted.what);
        PrivateFolder lockFolder, nextFolder, elsewhere;
        const auto name = lockFolder.path / UnitLock::fileNameFor ("planted");
        const auto privateFile = elsewhere.path / "private";
        ASSERT_TRUE (std::ofstream (privateFile) << "nobody else's business");
        ASSERT_EQ (::chmod (privateFile.c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE (planted.plant (name, privateFile));

        if (runAsRoot())
        {
            ASSERT_EQ (::chown (privateFile.c_str(), anotherUser, anotherUser), 0);
            ASSERT_EQ (::lchown (name.c_str(), anotherUser, anotherUser), 0);
        }

        const auto before = everythingIn (lockFolder.path) + everythingIn (elsewhere.path);
        const auto refused = tryWithoutBlocking ({ lockFolder.path, nextFolder.path }, "planted");
        EXPECT_EQ (everythingIn (lockFolder.path) + everythingIn (elsewhere.path), before);
        EXPECT_EQ (everythingIn (nextFolder.path), "");

        const auto* problem = std::get_if<LockResults::CannotLock> (&refused);
        EXPECT_NE (problem, nullptr);

        if (problem != nullptr)
        {
            EXPECT_EQ (problem->folder, lockFolder.path.string());
            EXPECT_NE (problem->reason.find (name.string() + " " + planted.said), std::string::npos) << problem->reason;
        }
    }
}

TEST (UnitLock, AnotherUsersLockFileIsUsedAndLeftAsItIs)
{
    if (! runAsRoot())
        GTEST_SKIP() << "only root can make a file another user owns";

    PrivateFolder folder;
    const auto file = folder.path / UnitLock::fileNameFor ("theirs");
    ASSERT_TRUE (std::ofstream (file));
    ASSERT_EQ (::chown (file.c_str(), anotherUser, anotherUser), 0);
    ASSERT_EQ (::chmod (file.c_str(), 0644), 0);

    const auto lock = UnitLock::tryAcquireIn ({ folder.path }, "theirs");
    ASSERT_TRUE (isTaken (lock));
    EXPECT_TRUE (isHeldByAnother (UnitLock::tryAcquireIn ({ folder.path }, "theirs")));

    struct stat status
    {
    };
    ASSERT_EQ (::stat (file.c_str(), &status), 0);
    EXPECT_EQ (status.st_uid, anotherUser);
    EXPECT_EQ (status.st_mode & 07777, 0644u);
}

// Every user's updater must open the same file for writing, whoever made it first.
TEST (UnitLock, ItsOwnLockFilesAreEveryonesWhateverTheUmask)
{
    PrivateFolder folder;
    const auto keptFile = folder.path / UnitLock::fileNameFor ("kept");
    ASSERT_TRUE (std::ofstream (keptFile));
    ASSERT_EQ (::chmod (keptFile.c_str(), 0600), 0);

    const auto mask = ::umask (077);
    const auto made = UnitLock::tryAcquireIn ({ folder.path }, "made");
    const auto kept = UnitLock::tryAcquireIn ({ folder.path }, "kept");
    ::umask (mask);

    EXPECT_TRUE (isTaken (made));
    EXPECT_TRUE (isTaken (kept));
    EXPECT_EQ (permissionsOf (folder.path / UnitLock::fileNameFor ("made")), 0666u);
    EXPECT_EQ (permissionsOf (keptFile), 0666u);
}
