#include "cli/UpdateReport.h"

juce::String UpdateReport::describe (UpdateStep step)
{
    switch (step)
    {
        case UpdateStep::enteringBootloader:
            return "Switching to the bootloader";
        case UpdateStep::checking:
            return "Checking the device";
        case UpdateStep::erasing:
            return "Erasing";
        case UpdateStep::programming:
            return "Programming";
        case UpdateStep::startingFirmware:
            return "Starting the new firmware";
    }

    return {};
}

juce::String UpdateReport::name (UpdateStep step)
{
    switch (step)
    {
        case UpdateStep::enteringBootloader:
            return "enteringBootloader";
        case UpdateStep::checking:
            return "checking";
        case UpdateStep::erasing:
            return "erasing";
        case UpdateStep::programming:
            return "programming";
        case UpdateStep::startingFirmware:
            return "startingFirmware";
    }

    return {};
}
