#pragma once

#include "cli/UnitOutcome.h"

#include <vector>

/** What a bench's run comes to, as --all and --watch end with it: units updated and not, the
    median time a unit took, and units an hour. */
struct RunFigures
{
    int updated = 0;
    int notUpdated = 0;
    double medianSeconds = 0.0; // of every unit that ended, updated or not
    double unitsPerHour = 0.0; // that ended, over the run's whole time

    static RunFigures of (const std::vector<UnitOutcome>& outcomes, double runSeconds);
};
