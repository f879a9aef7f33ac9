#pragma once

/** Why the computer is kept awake, as the desktop shows it beside the program's name while an
    update holds it off sleep and the screen saver. The programs give it to their platforms. */
namespace WakeWords
{
constexpr const char* updating = "Updating the firmware of a Vantorel Quellon";
} // namespace WakeWords
