// What the command line would gain at start-up without JUCE: quellon-update --version,
// quellon-update --list --json and CommandLineStartProbe (the same listing on the standard
// library), launched in turn, round after round, so that whatever else runs on the machine
// weighs on all of them alike; /bin/true takes its turn too, for what a launch alone costs.
// Per program: the median and range of the wall time from the spawn to the exit and of the
// peak resident memory, its size once stripped, and how many shared libraries it loads.
// With no Quellon connected every listing finds none: the start is what is measured.
//   CommandLineStartBench [launches of each, default 50]
#include "bench/BenchStatistics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct Program
{
    const char* label;
    std::vector<const char*> arguments; // the path first
    std::vector<double> milliseconds {}, residentMegabytes {};
};

struct Launch
{
    double milliseconds = 0.0;
    double residentMegabytes = 0.0;
};

/** Runs the program to its end, its output dropped; nothing when it cannot be started. */
std::optional<Launch> launch (const Program& program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    auto argv = program.arguments;
    argv.push_back (nullptr);
    pid_t pid = 0;

    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn (&pid, argv.front(), &actions, nullptr, const_cast<char* const*> (argv.data()), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return std::nullopt;

    int status = 0;
    rusage usage {};
    wait4 (pid, &status, 0, &usage);
    const auto ended = std::chrono::steady_clock::now();

    return Launch { std::chrono::duration<double, std::milli> (ended - started).count(), (double) usage.ru_maxrss / 1024.0 };
}

/** The program's size once stripped of symbols and debug information, by strip -o to a
    temporary file; a negative size when strip could not make it. */
double strippedMegabytes (const char* path)
{
    char copy[] = "/tmp/CommandLineStartBench-XXXXXX";
    const int file = mkstemp (copy);

    if (file < 0)
        return -1.0;

    close (file);
    const auto command = "strip -o '" + std::string (copy) + "' '" + path + "'";
    struct stat status
    {
    };
    const bool stripped = std::system (command.c_str()) == 0 && stat (copy, &status) == 0;
    unlink (copy);
    return stripped ? (double) status.st_size / (1024.0 * 1024.0) : -1.0;
}

/** The shared libraries the program loads, as ldd lists them (the vDSO and the loader left out). */
int sharedLibraries (const char* path)
{
    const auto command = "ldd '" + std::string (path) + "'";
    FILE* listing = popen (command.c_str(), "r");

    if (listing == nullptr)
        return -1;

    int count = 0;
    char line[512];

    while (std::fgets (line, sizeof (line), listing) != nullptr)
        if (std::string (line).find (" => /") != std::string::npos)
            ++count;

    return pclose (listing) == 0 ? count : -1;
}

double lowest (const std::vector<double>& values) { return *std::min_element (values.begin(), values.end()); }
double highest (const std::vector<double>& values) { return *std::max_element (values.begin(), values.end()); }

void printFigures (const Program& program)
{
    const auto path = program.arguments.front();
    std::printf ("%-30s %7.2f (%6.2f-%6.2f)   %6.1f (%4.1f-%4.1f)   %9.2f   %9d\n",
                 program.label,
                 BenchStatistics::median (program.milliseconds),
                 lowest (program.milliseconds),
                 highest (program.milliseconds),
                 BenchStatistics::median (program.residentMegabytes),
                 lowest (program.residentMegabytes),
                 highest (program.residentMegabytes),
                 strippedMegabytes (path),
                 sharedLibraries (path));
}
/** The median of the differences in wall time between two programs launched in the same
    rounds: steadier than the difference of their medians while the machine's load changes. */
double medianDifference (const Program& program, const Program& against)
{
    std::vector<double> differences;

    for (size_t round = 0; round < program.milliseconds.size(); ++round)
        differences.push_back (program.milliseconds[round] - against.milliseconds[round]);

    return BenchStatistics::median (differences);
}

/** Launches each program in turn, round after round, keeping the figures; false when one could
    not be started. One round first is not counted: it brings the programs and their libraries
    into memory. */
bool launchInTurn (std::vector<Program>& programs, int launches)
{
    for (int round = 0; round <= launches; ++round)
    {
        for (auto& program : programs)
        {
            const auto figures = launch (program);

            if (! figures.has_value())
            {
                std::fprintf (stderr, "%s could not be started\n", program.arguments.front());
                return false;
            }

            if (round > 0)
            {
                program.milliseconds.push_back (figures->milliseconds);
                program.residentMegabytes.push_back (figures->residentMegabytes);
            }
        }
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const int launches = argc > 1 ? std::max (1, std::atoi (argv[1])) : 50;

    std::vector<Program> programs {
        { "quellon-update --version", { QUELLON_UPDATE_PATH, "--version" } },
        { "quellon-update --list --json", { QUELLON_UPDATE_PATH, "--list", "--json" } },
        { "probe, " COMMAND_LINE_START_PROBE_JSON, { COMMAND_LINE_START_PROBE_PATH } },
        { "/bin/true (the floor)", { "/bin/true" } },
    };
    const auto& listing = programs[1];
    const auto& probe = programs[2];

    if (! launchInTurn (programs, launches))
        return 1;

    std::printf ("median (range) of %d launches each, in turn; size once stripped, shared libraries loaded\n", launches);
    std::printf ("%-30s %-23s   %-18s   %-9s   %s\n", "", "spawn to exit (ms)", "peak resident (MB)", "size (MB)", "libraries");

    for (const auto& program : programs)
        printFigures (program);

    std::printf ("the probe against quellon-update --list --json, median of the differences within a round: %+.2f ms\n",
                 medianDifference (probe, listing));
    return 0;
}
