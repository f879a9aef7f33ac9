#include "cli/UpdateReport.h"

#include <iterator>

namespace
{
struct StepWords
{
    const char* forPeople;
    const char* forPrograms;
};

// In the order of UpdateStep.
constexpr StepWords stepWords[] = { { "Switching to the bootloader", "enteringBootloader" },
                                    { "Waiting for the bootloader", "waitingForBootloader" },
                                    { "Checking the device", "checking" },
                                    { "Erasing", "erasing" },
                                    { "Programming", "programming" },
                                    { "Starting the new firmware", "startingFirmware" } };

static_assert (std::size (stepWords) == (size_t) UpdateStep::startingFirmware + 1);
} // namespace

juce::String UpdateReport::describe (UpdateStep step)
{
    return stepWords[(size_t) step].forPeople;
}

juce::String UpdateReport::name (UpdateStep step)
{
    return stepWords[(size_t) step].forPrograms;
}
