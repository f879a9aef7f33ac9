#pragma once

/** What quellon-update says of a bench's run as it ends (--all, --serial, --watch). */
namespace BenchWords
{
/** {updated} and {notUpdated} units, {median} seconds a unit, {perHour} units an hour. */
constexpr const char* figures = "{updated} updated, {notUpdated} not; a unit took {median} s (median), {perHour} units an hour.";
} // namespace BenchWords
