#pragma once

#include <vector>

/** Small helpers for the benchmarks' figures. */
namespace BenchStatistics
{
double median (std::vector<double> values);
double processCpuSeconds();
double peakResidentMegabytes();
double currentResidentMegabytes();
} // namespace BenchStatistics
