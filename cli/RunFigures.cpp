/*
 * Works out a run's figures in one pass over its outcomes, then from their sorted durations.
 */
#include "cli/RunFigures.h"

#include <algorithm>

RunFigures RunFigures::of (const std::vector<UnitOutcome>& outcomes, double runSeconds)
{
    RunFigures figures;
    std::vector<double> seconds;

    for (const auto& outcome : outcomes)
    {
        ++(outcome.code == ExitCode::updated ? figures.updated : figures.notUpdated);
        seconds.push_back (outcome.seconds);
    }

    // With no durations, seconds[middle] would be out of range.
    if (seconds.empty())
        return figures;

    std::sort (seconds.begin(), seconds.end());
    const auto middle = seconds.size() / 2;
    // For 10, 20, 30 and 50, middle is 2 and the median (20 + 30) / 2 = 25.
    figures.medianSeconds = seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2.0;

    if (runSeconds > 0.0)
        figures.unitsPerHour = (double) seconds.size() * 3600.0 / runSeconds;

    return figures;
}
