// A dealer's day (SoakDriver): SoakBench [units [seed]], 1,000 units at 8 ports by default.
// Prints what the day did and the watch's process after the checkpoint and after the last
// unit, against the goals; exits 1 when a check broke or a goal was missed.
#include "bench/SoakDriver.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The allowance for the whole stretch from the checkpoint to the last unit, not for each unit: 1
// MB, however many units pass in between.
constexpr long mostGrowthKb = 1024;
/** The fleet's CPU per unit (bench/README.md: 1.40 % of one core over 18.8 s), in seconds. */
constexpr double fleetCpuSecondsPerUnit = 0.0140 * 18.8;

// One line per sample, in columns shared by the three calls in main so that they can be compared
// by eye. Resident memory comes in kB and is shown in MB.
void print (const char* when, const SoakDriver::Sample& sample)
{
    std::printf ("%-18s units %4d  resident %7.1f MB  descriptors %3d  threads %3d  lock files %d  CPU %7.1f s\n",
                 when,
                 sample.unitsDone,
                 (double) sample.residentKb / 1024.0,
                 sample.descriptors,
                 sample.threads,
                 sample.lockFiles,
                 sample.cpuSeconds);
}
} // namespace

int main (int argc, char* argv[])
{
    SoakDriver::Plan plan;
    plan.program = QUELLON_UPDATE_DEMO_PATH;

    if (argc > 1)
        plan.units = std::atoi (argv[1]);

    if (argc > 2)
        plan.seed = (uint32_t) std::strtoul (argv[2], nullptr, 10);

    // Leaves at least half of the units after the checkpoint, so that a short run still has a
    // stretch to measure: 100 units put it at 50 or earlier. A single unit gives 1 / 2 = 0, and
    // the checkpoint is then sampled before anything is plugged in.
    plan.checkpointAfter = std::min (plan.checkpointAfter, plan.units / 2);
    SoakDriver driver (plan);
    const auto figures = driver.run();

    std::printf ("%d units at %d ports (seed %u) in %.0f s: %d updated, %d not; %d records\n",
                 plan.units,
                 plan.ports,
                 plan.seed,
                 figures.wallSeconds,
                 figures.unitsUpdated,
                 figures.unitsNotUpdated,
                 figures.records);
    std::printf ("faults: %d cables pulled, %d bootloaders without a serial number, %d units that stop answering; "
                 "%d second copies (--all), %d units found busy and re-seated; %d units that stopped answering taken away at the watch's last attempt\n",
                 figures.pulled,
                 figures.noSerial,
                 figures.silent,
                 figures.secondCopies,
                 figures.busy,
                 figures.takenAwayEarly);
    print ("idle at start", figures.atStart);
    print ("after checkpoint", figures.atCheckpoint);
    print ("after last unit", figures.atEnd);

    // Differences from the checkpoint, so that what the watch takes up at start-up and over the
    // first units stays out of the goals. In a run of one unit the checkpoint already counts as 1
    // done, which leaves 0 here: hence the test before the division.
    const auto units = figures.atEnd.unitsDone - figures.atCheckpoint.unitsDone;
    const auto growthKb = figures.atEnd.residentKb - figures.atCheckpoint.residentKb;
    const auto cpuPerUnit = units > 0 ? (figures.atEnd.cpuSeconds - figures.atCheckpoint.cpuSeconds) / units : 0.0;
    std::printf ("over the last %d units: resident %+ld kB (goal at most %+ld), descriptors %+d, threads %+d, lock files %+d (goal 0 each)\n",
                 units,
                 growthKb,
                 mostGrowthKb,
                 figures.atEnd.descriptors - figures.atCheckpoint.descriptors,
                 figures.atEnd.threads - figures.atCheckpoint.threads,
                 figures.atEnd.lockFiles - figures.atCheckpoint.lockFiles);
    std::printf ("CPU per unit %.3f s (the fleet's %.3f s); watch's exit status %d; lock files left %d\n",
                 cpuPerUnit,
                 fleetCpuSecondsPerUnit,
                 figures.watchExitCode,
                 figures.lockFilesLeft);

    // Problems are checks that broke during the run; the goals are judged below from the samples.
    // Either alone makes the exit status 1.
    for (const auto& problem : figures.problems)
        std::printf ("PROBLEM: %s\n", problem.c_str());

    // The comparisons are one-sided: a watch that ends with less memory or fewer threads than at
    // the checkpoint meets its goals too. The CPU limit comes to 0.0140 * 18.8, about 0.263 s a
    // unit.
    const bool goalsMet = growthKb <= mostGrowthKb && figures.atEnd.descriptors <= figures.atCheckpoint.descriptors
                          && figures.atEnd.threads <= figures.atCheckpoint.threads && figures.atEnd.lockFiles <= figures.atCheckpoint.lockFiles
                          && cpuPerUnit <= fleetCpuSecondsPerUnit;
    std::printf ("%s\n", figures.problems.empty() && goalsMet ? "every check held, every goal met" : "a check broke or a goal was missed");
    return figures.problems.empty() && goalsMet ? 0 : 1;
}
