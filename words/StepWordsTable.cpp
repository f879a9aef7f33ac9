/*
 * Gives each update step its words for the window, the command line and the JSON output. The step
 * is used directly as an index, which a compile-time check of the table's order makes possible.
 */
#include "words/StepWordsTable.h"

#include <iterator>

namespace
{
// In the order of UpdateStep.
constexpr StepWordsTable::Row stepRows[] = {
    { UpdateStep::enteringBootloader, "Satring bootloader...", "Switching to the bootloader", "enteringBootloader" },
    { UpdateStep::waitingForBootloader, nullptr, "Waiting for the bootloader", "waitingForBootloader" },
    { UpdateStep::checking, "Checking device...", "Checking the device", "checking" },
    { UpdateStep::erasing, "Erasing...", "Erasing", "erasing" },
    { UpdateStep::programming, "Programming...", "Programming", "programming" },
    { UpdateStep::startingFirmware, nullptr, "Starting the new firmware", "startingFirmware" },
};

constexpr bool eachStepRowInItsPlace()
{
    for (size_t i = 0; i < std::size (stepRows); ++i)
        if ((size_t) stepRows[i].step != i)
            return false;

    // Catches rows missing at the end, which the loop cannot see; a step added after
    // startingFirmware must be named here too.
    return std::size (stepRows) == (size_t) UpdateStep::startingFirmware + 1;
}

static_assert (eachStepRowInItsPlace(), "a row for each step, in the order of UpdateStep");
} // namespace

const StepWordsTable::Row& StepWordsTable::rowFor (UpdateStep step)
{
    return stepRows[(size_t) step];
}
