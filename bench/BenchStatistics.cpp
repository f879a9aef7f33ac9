/*
 * Gives the benchmarks a median and the calling process's own CPU time and memory, taken from
 * getrusage and Linux's /proc.
 */
#include "BenchStatistics.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace BenchStatistics
{
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    // The vector is a copy, so sorting leaves the caller's order alone; 4, 1, 3, 2 gives (2 + 3) /
    // 2 = 2.5.
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t)
    { return (double) t.tv_sec + (double) t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes, so 51200 becomes 50 MB.
    return (double) usage.ru_maxrss / 1024.0;
}

double currentResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}
} // namespace BenchStatistics
