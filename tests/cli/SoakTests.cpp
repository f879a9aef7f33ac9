// A short dealer's day: the soak benchmark's driver (bench/SoakDriver) over 60 units, with
// more of each fault than a day has, so that each kind is met. Its invariants, not its times.
#include "bench/SoakDriver.h"

#include <gtest/gtest.h>

namespace
{
std::string joined (const std::vector<std::string>& lines)
{
    std::string text;

    for (const auto& line : lines)
        text += line + "\n";

    return text;
}
} // namespace

TEST (Soak, aShortDayAtTheBenchKeepsEveryInvariant)
{
    SoakDriver::Plan plan;
    plan.program = QUELLON_UPDATE_DEMO;
    plan.units = 60;
    plan.checkpointAfter = 8;
    plan.seed = 7;
    plan.pulledShare = 0.08;
    plan.noSerialShare = 0.08;
    // One unit that stops answering, at once after the checkpoint: its attempts take the
    // longest, beside the other ports' units. It is taken away after its second failure, while
    // the watch is at its third, and the next unit is plugged in where it was.
    plan.silentShare = 0.0;
    plan.silentUnit = 8;
    plan.secondCopyEvery = 25;

    const auto figures = SoakDriver (plan).run();

    EXPECT_EQ (figures.problems, std::vector<std::string>()) << joined (figures.problems);
    EXPECT_EQ (figures.unitsUpdated + figures.unitsNotUpdated, plan.units);
    EXPECT_EQ (figures.unitsNotUpdated, figures.silent);
    EXPECT_GT (figures.pulled, 0);
    EXPECT_GT (figures.noSerial, 0);
    EXPECT_GT (figures.silent, 0);
    EXPECT_GT (figures.takenAwayEarly, 0);
    EXPECT_GT (figures.secondCopies, 0);
    // Between units the watch holds what it held after the checkpoint, and no lock at all.
    EXPECT_LE (figures.atEnd.descriptors, figures.atCheckpoint.descriptors);
    EXPECT_LE (figures.atEnd.threads, figures.atCheckpoint.threads);
    EXPECT_EQ (figures.atEnd.lockFiles, 0);
    EXPECT_EQ (figures.lockFilesLeft, 0);
}
