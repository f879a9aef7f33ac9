#pragma once

/** What a failure or a stop leaves the Quellon in, as quellon-update says it ({resume} of the
    failure words). */
namespace ResumeWords
{
constexpr const char* notChanged = "The Quellon was not changed.";
constexpr const char* leftInBootloader = "The Quellon is left in its bootloader: run quellon-update again to program it from the start.";
} // namespace ResumeWords
