// Time from process start to the main window's first paint, and resident memory
// after start-up, as medians over several launches of StartupProbe.
//   StartupBench [runs]      (needs a display: scripts/with-display.sh bench/... )
#include "bench/BenchStatistics.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// CLOCK_MONOTONIC is shared by all processes, so the probe's paint time can be compared with a
// start time taken here.
long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Launch
{
    // Negative means not reported: main rejects a launch in which either figure is still -1.
    double firstPaintMs = -1.0;
    double residentMegabytes = -1.0;
};

Launch launchProbe()
{
    int output[2];

    if (pipe (output) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);

    char* argv[] = { const_cast<char*> (STARTUP_PROBE_PATH), nullptr };
    pid_t pid = 0;

    // Read before the spawn, so that creating the process counts towards the first paint.
    const auto started = monotonicNanoseconds();
    const int spawned = posix_spawn (&pid, STARTUP_PROBE_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent must drop its write end: while it stayed open, the reading loop below would never
    // meet the end of the output.
    close (output[1]);

    Launch launch;

    if (spawned == 0)
    {
        FILE* reader = fdopen (output[0], "r");
        char line[256];

        // Reads until the probe has closed its output, and only then waits for it, so a full pipe
        // cannot leave both processes waiting on each other.
        while (std::fgets (line, sizeof (line), reader) != nullptr)
        {
            long long paintedAt = 0;
            double megabytes = 0.0;

            // Started at 1,000,000,000 ns and painted at 1,250,000,000 ns gives 250 ms.
            if (std::sscanf (line, "first-paint-ns %lld", &paintedAt) == 1)
                launch.firstPaintMs = (double) (paintedAt - started) / 1e6;
            else if (std::sscanf (line, "rss-mb %lf", &megabytes) == 1)
                launch.residentMegabytes = megabytes;
        }

        std::fclose (reader);
        waitpid (pid, nullptr, 0);
    }
    else
    {
        close (output[0]);
    }

    return launch;
}
} // namespace

int main (int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to 1, so the medians have at least one run
    // behind them.
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 9;

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "StartupBench needs a display (try scripts/with-display.sh)\n");
        return 1;
    }

    std::vector<double> paintTimes, memory;

    for (int run = 0; run < runs; ++run)
    {
        const auto launch = launchProbe();

        // One launch without both figures ends the benchmark with status 1, before any median is
        // printed.
        if (launch.firstPaintMs < 0.0 || launch.residentMegabytes < 0.0)
        {
            std::fprintf (stderr, "run %d: the probe reported nothing\n", run + 1);
            return 1;
        }

        std::printf ("run %d: first paint %.1f ms, resident %.1f MB\n", run + 1, launch.firstPaintMs, launch.residentMegabytes);
        paintTimes.push_back (launch.firstPaintMs);
        memory.push_back (launch.residentMegabytes);
    }

    std::printf ("median of %d runs: first paint %.1f ms (goal < 300), resident memory %.1f MB (goal < 80)\n",
                 runs,
                 BenchStatistics::median (paintTimes),
                 BenchStatistics::median (memory));
    return 0;
}
