// A whole update against the simulated Quellon (1 ms answer latency), in process,
// with the real timers and threads. Prints, per run and as medians: program
// commands, wall time from the check command to the run command, the protocol
// floor (commands x latency), their ratio, CPU use over that time, peak memory.
//   UpdateBench [runs]
#include "bench/BenchStatistics.h"
#include "sim/QuellonSim.h"
#include "ui/MainComponent.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int latencyMs = 1;

struct UpdateFigures
{
    int programCommands = 0;
    double wallSeconds = 0.0, floorSeconds = 0.0, cpuPercent = 0.0;
};

bool runUntilFinished (MainComponent& screen, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (screen.getState() != MainComponent::finished)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

bool runOneUpdate (UpdateFigures& figures)
{
    QuellonSim::Config config;
    config.latencyMs = latencyMs;
    config.eraseMs = latencyMs; // the floor counts every command at the same latency
    QuellonSim::reset (config);

    double cpuAtCheck = 0.0;
    MainComponent screen;
    screen.onScreenTextChanged = [&cpuAtCheck] (const juce::String& text)
    {
        if (text == "Checking device...")
            cpuAtCheck = BenchStatistics::processCpuSeconds();
    };

    screen.getActionButton().triggerClick();

    if (! runUntilFinished (screen, 120000))
        return false;

    const double cpuAtFinish = BenchStatistics::processCpuSeconds();
    auto device = QuellonSim::device (0);

    figures.programCommands = device.commandsReceived (3);
    const int answeredCommands = device.commandsReceived (1) + device.commandsReceived (2) + figures.programCommands;
    figures.wallSeconds = device.secondsBetween (1, 5);
    figures.floorSeconds = answeredCommands * latencyMs / 1000.0;
    // The finish is reported at the tick after the run command, at most 50 ms later.
    figures.cpuPercent = 100.0 * (cpuAtFinish - cpuAtCheck) / figures.wallSeconds;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<double> wall, ratio, cpu;
    int programCommands = 0;
    double floorSeconds = 0.0;

    for (int run = 0; run < runs; ++run)
    {
        UpdateFigures figures;

        if (! runOneUpdate (figures))
        {
            std::fprintf (stderr, "run %d: the update did not finish\n", run + 1);
            return 1;
        }

        programCommands = figures.programCommands;
        floorSeconds = figures.floorSeconds;
        std::printf ("run %d: %d program commands, check to run %.3f s, floor %.3f s, ratio %.3f, CPU %.1f %% of one core\n",
                     run + 1,
                     figures.programCommands,
                     figures.wallSeconds,
                     figures.floorSeconds,
                     figures.wallSeconds / figures.floorSeconds,
                     figures.cpuPercent);
        std::fflush (stdout);

        wall.push_back (figures.wallSeconds);
        ratio.push_back (figures.wallSeconds / figures.floorSeconds);
        cpu.push_back (figures.cpuPercent);
    }

    std::printf ("median of %d runs: %d program commands, check to run %.3f s, floor %.3f s, ratio %.3f (goal <= 1.25), "
                 "CPU %.1f %% of one core (goal <= 10), peak resident memory %.1f MB\n",
                 runs,
                 programCommands,
                 BenchStatistics::median (wall),
                 floorSeconds,
                 BenchStatistics::median (ratio),
                 BenchStatistics::median (cpu),
                 BenchStatistics::peakResidentMegabytes());
    return 0;
}
