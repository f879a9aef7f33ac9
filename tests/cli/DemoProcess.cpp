/*
 * Runs a program as a child process and gathers what it writes, so tests can check its output and
 * exit status. The constructor spawns it with pipes, or a terminal for standard output; after that
 * the waiting methods call collect in short turns, and nothing is read between those calls. A pipe
 * field of -1 means closed and a negative exitStatus means not yet reaped, and the waiting loops
 * and the destructor rely on both.
 */
#include "DemoProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The filter applies only to inherited entries: a DISPLAY or QUELLON_SIM given in extra is still
// passed on. Inherited names that extra also holds are dropped, so extra's value is the only one.
std::vector<std::string> environmentFor (const DemoProcess::Environment& extra)
{
    std::vector<std::string> entries;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));

        // The program must run without a display, and without the simulated device's
        // settings of whoever runs the tests.
        if (name != "DISPLAY" && name != "QUELLON_SIM" && extra.count (name) == 0)
            entries.push_back (text);
    }

    for (const auto& [name, value] : extra)
        entries.push_back (name + "=" + value);

    return entries;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

int DemoProcess::openTerminal (int columns)
{
    const auto parentEnd = posix_openpt (O_RDWR | O_NOCTTY);

    if (parentEnd < 0 || grantpt (parentEnd) != 0 || unlockpt (parentEnd) != 0)
        return -1;

    const auto programEnd = open (ptsname (parentEnd), O_RDWR | O_NOCTTY);
    winsize size {};
    size.ws_row = 24;
    size.ws_col = (unsigned short) columns;
    // Set before the program is spawned, so its first query already sees this width.
    ioctl (programEnd, TIOCSWINSZ, &size);
    stdoutPipe = parentEnd;
    return programEnd;
}

DemoProcess::DemoProcess (const std::string& program, const std::vector<std::string>& arguments, const Environment& environment, int terminalColumns)
{
    int outPipe[2], errPipe[2];

    if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
        return;

    if (terminalColumns > 0)
    {
        close (outPipe[0]);
        close (outPipe[1]);
        outPipe[1] = openTerminal (terminalColumns);
        outPipe[0] = stdoutPipe;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
    // The child must not keep the reading ends, or its writes would not fail once closeOutput has
    // closed the parent's.
    posix_spawn_file_actions_addclose (&actions, outPipe[0]);
    posix_spawn_file_actions_addclose (&actions, errPipe[0]);

    std::vector<std::string> argv { program };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    auto envp = environmentFor (environment);

    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, pointersTo (argv).data(), pointersTo (envp).data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    // While the parent held a writing end, collect would never see end of file and waitForExit
    // would not finish draining.
    close (outPipe[1]);
    close (errPipe[1]);
    stdoutPipe = outPipe[0];
    stderrPipe = errPipe[0];
}

DemoProcess::~DemoProcess()
{
    // Only a child not yet reaped is killed, since a reaped pid may belong to another process; the
    // wait leaves no zombie.
    if (pid > 0 && exitStatus < 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    if (stdoutPipe >= 0)
        close (stdoutPipe);

    if (stderrPipe >= 0)
        close (stderrPipe);
}

void DemoProcess::collect (std::chrono::milliseconds timeout)
{
    // A closed pipe (-1) is left out of the poll.
    pollfd fds[] = { { stdoutPipe, POLLIN, 0 }, { stderrPipe, POLLIN, 0 } };

    if (poll (fds, 2, (int) timeout.count()) <= 0)
        return;

    char buffer[4096];
    std::string* texts[] = { &stdoutText, &stderrText };
    int* pipes[] = { &stdoutPipe, &stderrPipe };

    for (int i = 0; i < 2; ++i)
    {
        // A writer that closed with nothing left to read may raise POLLHUP alone, and the read
        // below must still happen to notice the end.
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0)
            continue;

        const auto count = read (fds[i].fd, buffer, sizeof (buffer));

        if (count > 0)
        {
            texts[i]->append (buffer, (size_t) count);
        }
        else
        {
            // Zero is end of file on a pipe; a terminal whose program end has closed gives an
            // error on Linux instead.
            close (*pipes[i]);
            *pipes[i] = -1;
        }
    }
}

bool DemoProcess::waitForOutput (const std::function<bool (const std::string&)>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition (stdoutText))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        collect (std::chrono::milliseconds (50));
    }

    return true;
}

int DemoProcess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (exitStatus < 0 && pid > 0)
    {
        int status = 0;

        // Polled without blocking, because a child stuck writing to a full pipe ends only if
        // collect keeps emptying it.
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            // Death by signal follows the shell's convention: SIGTERM, 15, gives 143.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }

        if (std::chrono::steady_clock::now() > deadline)
            return 124;

        collect (std::chrono::milliseconds (50));
    }

    // Everything written before the end.
    while (stdoutPipe >= 0 || stderrPipe >= 0)
        collect (std::chrono::milliseconds (100));

    return exitStatus;
}

void DemoProcess::closeOutput()
{
    for (auto* pipe : { &stdoutPipe, &stderrPipe })
    {
        if (*pipe >= 0)
            close (*pipe);

        *pipe = -1;
    }
}

void DemoProcess::sendSignal (int signal)
{
    // A pid of -1 would make kill signal every process the user is allowed to signal.
    if (pid > 0)
        kill (pid, signal);
}
