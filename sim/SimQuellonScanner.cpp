// The simulated Quellons, as the simulated hidapi lists them.

#include "device/QuellonScanner.h"

std::vector<FoundQuellon> QuellonScanner::enumerate()
{
    return enumerateThroughHidapi();
}

std::optional<std::string> QuellonScanner::hidSupportProblem()
{
    return std::nullopt;
}
