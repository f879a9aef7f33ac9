// What a bench's run comes to, from its units' outcomes.

#include "cli/RunFigures.h"

#include <gtest/gtest.h>

namespace
{
// Only the status and the time are set, since RunFigures reads its figures from these two; the
// other members keep their defaults.
UnitOutcome outcome (ExitCode code, double seconds)
{
    UnitOutcome ended;
    ended.code = code;
    ended.seconds = seconds;
    return ended;
}
} // namespace

TEST (RunFigures, CountsEveryUnitAndTakesTheMedianOfTheirTimes)
{
    // The rate takes in the units that were not updated: three units in 60 s give 3 / 60 * 3600 =
    // 180 an hour, though two were updated. An even count takes the mean of the middle two: 0, 19,
    // 21, 24 gives 20. No units, or a run of 0 s, must give 0 rather than a division by zero.
    const struct
    {
        std::vector<UnitOutcome> outcomes;
        double runSeconds;
        int updated, notUpdated;
        double median, perHour;
    } cases[] = {
        { {}, 30.0, 0, 0, 0.0, 0.0 },
        { { outcome (ExitCode::updated, 19.0) }, 20.0, 1, 0, 19.0, 180.0 },
        { { outcome (ExitCode::updated, 19.0), outcome (ExitCode::updateFailed, 3.0), outcome (ExitCode::updated, 20.0) }, 60.0, 2, 1, 19.0, 180.0 },
        { { outcome (ExitCode::updated, 19.0), outcome (ExitCode::busyWithAnotherUpdater, 0.0), outcome (ExitCode::programmedNotStarted, 24.0), outcome (ExitCode::updated, 21.0) }, 3600.0, 2, 2, 20.0, 4.0 },
        { { outcome (ExitCode::updated, 19.0) }, 0.0, 1, 0, 19.0, 0.0 },
    };

    for (const auto& each : cases)
    {
        const auto figures = RunFigures::of (each.outcomes, each.runSeconds);
        EXPECT_EQ (figures.updated, each.updated);
        EXPECT_EQ (figures.notUpdated, each.notUpdated);
        EXPECT_DOUBLE_EQ (figures.medianSeconds, each.median);
        EXPECT_DOUBLE_EQ (figures.unitsPerHour, each.perHour);
    }
}
