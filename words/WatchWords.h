#pragma once

/** What quellon-update --watch says of its bench. */
namespace WatchWords
{
/** As the watch begins. */
constexpr const char* watching = "Watching for Quellons: each one plugged in is updated once. Ctrl-C ends.";
/** After a failure, when the unit will be updated again as it comes back. */
constexpr const char* updatedWhenBack = "Re-seat it or leave it: it will be updated as soon as it is back.";
/** After a failure, when the unit failed {count} times in a row and waits to be unplugged. */
constexpr const char* leftAlone = "It failed {count} times in a row and is left alone until it is unplugged: "
                                  "unplug it, check its cable, and plug it in again to try once more.";
} // namespace WatchWords
