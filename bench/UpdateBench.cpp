// A whole update against the simulated Quellon (1 ms answer latency), with the real timers,
// threads and message loop, through each front end: the window's main screen and the command
// line. Prints, per run and as medians per front end: program commands, wall time from the
// check command to the run command, the protocol floor (commands x latency), their ratio,
// CPU use over that time (the simulated device's share included), and peak memory.
// For the window, also the message thread's longest stall at the end of an update (from the
// last hundredth of programming until the screen has shown its last state).
// Then the fleet case: eight simulated units updated by one --all against one unit alone, in
// the same run: the ratio of their wall times, CPU per unit, and the process's peak memory;
// and the same fleet again with units whose USB port cannot be told, whose restarts take turns.
//   UpdateBench [runs]
//
// Each run is a process of its own (this program, with --run-once): JUCE's message loop,
// which both front ends run as the programs do, can be quit only once in a process.
#include "bench/BenchStatistics.h"
#include "cli/HumanReport.h"
#include "cli/UpdateRun.h"
#include "sim/QuellonSim.h"
#include "tests/support/SimulatedPlatforms.h"
#include "ui/MainComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
constexpr int latencyMs = 1;

struct UpdateFigures
{
    int programCommands = 0;
    double wallSeconds = 0.0, floorSeconds = 0.0, cpuPercent = 0.0;
    double longestStallMs = 0.0; // the window's message thread, at the end of the update
};

/** The longest the message thread went without running a 1 ms timer, while counting. Until
    then it looks only every 50 ms, so that it adds nothing to the CPU the update is charged. */
class StallWatch : private juce::Timer
{
public:
    explicit StallWatch (std::function<bool()> shouldCount) : counting (std::move (shouldCount)) { startTimer (50); }
    ~StallWatch() override { stopTimer(); }

    double longestMs = 0.0;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! counting())
        {
            lastMs = 0.0;
            return;
        }

        if (getTimerInterval() != 1)
            startTimer (1);
        else if (lastMs > 0.0)
            longestMs = juce::jmax (longestMs, now - lastMs);

        lastMs = now;
    }

    std::function<bool()> counting;
    double lastMs = 0.0;
};

void resetSimulatedQuellon()
{
    QuellonSim::Config config;
    config.latencyMs = latencyMs;
    config.eraseMs = latencyMs; // the floor counts every command at the same latency
    QuellonSim::reset (config);
}

/** The figures of the update just made; cpuAtCheck was taken when the check command went out. */
UpdateFigures figuresOfTheUpdate (double cpuAtCheck)
{
    const double cpuAtFinish = BenchStatistics::processCpuSeconds();
    auto device = QuellonSim::device (0);

    UpdateFigures figures;
    figures.programCommands = device.commandsReceived (3);
    const int answeredCommands = device.commandsReceived (1) + device.commandsReceived (2) + figures.programCommands;
    figures.wallSeconds = device.secondsBetween (1, 5);
    figures.floorSeconds = answeredCommands * latencyMs / 1000.0;
    // The finish is reported at the tick after the run command, at most 50 ms later.
    figures.cpuPercent = 100.0 * (cpuAtFinish - cpuAtCheck) / figures.wallSeconds;
    return figures;
}

/** The window's screen, run by JUCE's own message loop as in the app, until it shows its last screen. */
bool updateThroughTheWindow (UpdateFigures& figures)
{
    resetSimulatedQuellon();
    double cpuAtCheck = 0.0;
    MainComponent screen (simulatedPlatform);
    bool ended = false;
    StallWatch stalls ([&]
                       { return screen.progressValue.load() >= 0.99 && ! ended; });

    screen.onScreenTextChanged = [&] (const juce::String& text)
    {
        if (text == "Checking device...")
            cpuAtCheck = BenchStatistics::processCpuSeconds();

        if (screen.getState() == MainComponent::ScreenState::finished || screen.getState() == MainComponent::ScreenState::connectionProblem)
        {
            // The loop runs on a little, so that a stall just after the last screen counts too.
            juce::Timer::callAfterDelay (200, [&ended]
                                         {
                                             ended = true;
                                             juce::MessageManager::getInstance()->stopDispatchLoop(); });
        }
    };

    screen.getActionButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoop();

    if (screen.getState() != MainComponent::ScreenState::finished)
        return false;

    figures = figuresOfTheUpdate (cpuAtCheck);
    figures.longestStallMs = stalls.longestMs;
    return true;
}

/** quellon-update's update, with a report that says nothing and notes when checking begins. */
class SilentReport : public UpdateReport
{
public:
    void listed (const std::vector<FoundUnit>&) override {}
    void waitingForQuellon (double) override {}
    void watching() override {}
    void unitStarted (const FoundUnit&) override {}
    void progressChanged (const FoundUnit&, const ProgrammingProgress&, double) override {}
    void unitEnded (const UnitOutcome&, const UnitTally&) override {}
    void recordNotKept (const FoundUnit&, const juce::String&, const juce::String&) override {}
    void stopping (const std::vector<FoundUnit>&) override {}
    void finished (ExitCode, const juce::String&, const std::vector<UnitOutcome>&, double) override {}

    void stepStarted (const FoundUnit&, UpdateStep step) override
    {
        if (step == UpdateStep::checking)
            cpuAtCheck = BenchStatistics::processCpuSeconds();
    }

    double cpuAtCheck = 0.0;
};

bool updateThroughTheCommandLine (UpdateFigures& figures)
{
    resetSimulatedQuellon();
    CommandLineOptions options;
    SilentReport report;

    if (UpdateRun (options, report, simulatedPlatform).update() != ExitCode::updated)
        return false;

    figures = figuresOfTheUpdate (report.cpuAtCheck);
    return true;
}

/** The fleet case: units simulated Quellons updated by one --all, its whole run timed. */
bool updateFleet (int units, bool withPorts, double& wallSeconds, double& cpuPercentPerUnit)
{
    QuellonSim::Config config;
    config.latencyMs = latencyMs;
    // Without ports, units are locked by serial number and path: of this run's own.
    const auto names = ("bench" + juce::String (juce::Random().nextInt (1000000)) + "-").toStdString();
    config.serialPrefix = names;
    config.pathPrefix = "quellon-sim:" + names + "hidraw";
    QuellonSim::DeviceConfig unit;
    unit.reportsLocation = withPorts;
    config.devices.assign ((size_t) units, unit);
    QuellonSim::reset (config);

    CommandLineOptions options;
    options.action = CommandLineOptions::Action::updateSeveral;
    std::ostringstream out, err; // the lines a log would get, written and dropped
    HumanReport report (out, err, RunScope::severalUnits, false, false, []
                        { return 80; });

    const auto cpuAtStart = BenchStatistics::processCpuSeconds();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    if (UpdateRun (options, report, simulatedPlatform).update() != ExitCode::updated)
        return false;

    wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    cpuPercentPerUnit = 100.0 * (BenchStatistics::processCpuSeconds() - cpuAtStart) / wallSeconds / units;
    return true;
}

int runFleetOnce (int units, bool withPorts)
{
    const juce::ScopedJuceInitialiser_GUI messageLoop;
    double wall = 0.0, cpu = 0.0;

    if (! updateFleet (units, withPorts, wall, cpu))
        return 1;

    std::printf ("fleet %.6f %.3f %.1f\n", wall, cpu, BenchStatistics::peakResidentMegabytes());
    return 0;
}

/** One --all of units in a child process: its wall time, CPU per unit and peak memory. */
bool measureFleetInChildProcess (int units, bool withPorts, double& wall, double& cpu, double& megabytes)
{
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), withPorts ? "--fleet-once" : "--fleet-without-ports-once", juce::String (units) }))
        return false;

    const auto output = child.readAllProcessOutput();
    const auto words = juce::StringArray::fromTokens (output.fromLastOccurrenceOf ("fleet", false, false).trim(), true);

    if (! child.waitForProcessToFinish (120000) || child.getExitCode() != 0 || words.size() != 3)
    {
        std::fprintf (stderr, "%s", output.toRawUTF8());
        return false;
    }

    wall = words[0].getDoubleValue();
    cpu = words[1].getDoubleValue();
    megabytes = words[2].getDoubleValue();
    return true;
}

/** Eight units by one --all against one unit alone, alternated run by run so that both meet the
    same machine; without ports, the units' restarts take turns, and the goal for the ratio is
    looser. */
void measureFleet (int runs, bool withPorts)
{
    constexpr int fleetSize = 8;
    const char* const name = withPorts ? "fleet" : "fleet without ports";
    std::vector<double> ratios, cpus, megabytes;

    for (int run = 0; run < runs; ++run)
    {
        double wallOne = 0.0, cpuOne = 0.0, megabytesOne = 0.0, wallFleet = 0.0, cpuFleet = 0.0, megabytesFleet = 0.0;

        if (! measureFleetInChildProcess (1, withPorts, wallOne, cpuOne, megabytesOne) || ! measureFleetInChildProcess (fleetSize, withPorts, wallFleet, cpuFleet, megabytesFleet))
        {
            std::fprintf (stderr, "%s, run %d: an update did not finish\n", name, run + 1);
            std::exit (1);
        }

        std::printf ("%s, run %d: one unit %.3f s, %d units %.3f s, ratio %.3f, CPU %.2f %% of one core per unit, peak memory %.1f MB\n",
                     name,
                     run + 1,
                     wallOne,
                     fleetSize,
                     wallFleet,
                     wallFleet / wallOne,
                     cpuFleet,
                     megabytesFleet);
        std::fflush (stdout);
        ratios.push_back (wallFleet / wallOne);
        cpus.push_back (cpuFleet);
        megabytes.push_back (megabytesFleet);
    }

    std::printf ("%s, median of %d runs: %d units against one, ratio %.3f (goal <= %s), CPU %.2f %% of one core per unit (goal <= 3), "
                 "peak memory %.1f MB (goal <= 40)\n",
                 name,
                 runs,
                 fleetSize,
                 BenchStatistics::median (ratios),
                 withPorts ? "1.15" : "1.5",
                 BenchStatistics::median (cpus),
                 BenchStatistics::median (megabytes));
    std::fflush (stdout);
}

/** Runs one update in a child process and reads its figures back. */
bool measureInChildProcess (const char* frontEnd, UpdateFigures& figures, double& peakMegabytes)
{
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--run-once", frontEnd }))
        return false;

    const auto output = child.readAllProcessOutput();
    const auto words = juce::StringArray::fromTokens (output.fromLastOccurrenceOf ("figures", false, false).trim(), true);

    if (! child.waitForProcessToFinish (10000) || child.getExitCode() != 0 || words.size() != 6)
    {
        std::fprintf (stderr, "%s", output.toRawUTF8());
        return false;
    }

    figures.programCommands = words[0].getIntValue();
    figures.wallSeconds = words[1].getDoubleValue();
    figures.floorSeconds = words[2].getDoubleValue();
    figures.cpuPercent = words[3].getDoubleValue();
    peakMegabytes = juce::jmax (peakMegabytes, words[4].getDoubleValue());
    figures.longestStallMs = words[5].getDoubleValue();
    return true;
}

void measure (const char* frontEnd, int runs, double& peakMegabytes)
{
    std::vector<double> wall, ratio, cpu, stall;
    UpdateFigures figures;

    for (int run = 0; run < runs; ++run)
    {
        if (! measureInChildProcess (frontEnd, figures, peakMegabytes))
        {
            std::fprintf (stderr, "%s, run %d: the update did not finish\n", frontEnd, run + 1);
            std::exit (1);
        }

        std::printf ("%s, run %d: %d program commands, check to run %.3f s, floor %.3f s, ratio %.3f, CPU %.1f %% of one core\n",
                     frontEnd,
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
        stall.push_back (figures.longestStallMs);
    }

    std::printf ("%s, median of %d runs: check to run %.3f s, floor %.3f s, ratio %.3f (goal <= 1.05), "
                 "CPU %.1f %% of one core (goal <= 3)\n",
                 frontEnd,
                 runs,
                 BenchStatistics::median (wall),
                 figures.floorSeconds,
                 BenchStatistics::median (ratio),
                 BenchStatistics::median (cpu));

    if (juce::String (frontEnd) == "window")
        std::printf ("window: the message thread's longest stall at the end of an update, median %.1f ms, worst %.1f ms (goal < 50)\n",
                     BenchStatistics::median (stall),
                     *std::max_element (stall.begin(), stall.end()));

    std::fflush (stdout);
}

int runOnce (const juce::String& frontEnd)
{
    const juce::ScopedJuceInitialiser_GUI messageLoop;
    UpdateFigures figures;

    if (! (frontEnd == "window" ? updateThroughTheWindow (figures) : updateThroughTheCommandLine (figures)))
        return 1;

    std::printf ("figures %d %.6f %.6f %.3f %.1f %.3f\n", figures.programCommands, figures.wallSeconds, figures.floorSeconds, figures.cpuPercent, BenchStatistics::peakResidentMegabytes(), figures.longestStallMs);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--run-once")
        return runOnce (argv[2]);

    if (argc == 3 && juce::String (argv[1]) == "--fleet-once")
        return runFleetOnce (std::atoi (argv[2]), true);

    if (argc == 3 && juce::String (argv[1]) == "--fleet-without-ports-once")
        return runFleetOnce (std::atoi (argv[2]), false);

    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    double peakMegabytes = 0.0;

    measure ("window", runs, peakMegabytes);
    measure ("command line", runs, peakMegabytes);
    std::printf ("peak resident memory of a run %.1f MB\n", peakMegabytes);
    measureFleet (runs, true);
    measureFleet (runs, false);
    return 0;
}
