#pragma once

/** The system's USB HID support could not start, so no Quellon can be seen: a column per front
    end, each a WordTemplate with {reason}, hidapi's words. */
namespace HidSupportWords
{
extern const char* const window;
extern const char* const commandLine;
} // namespace HidSupportWords
