#pragma once

#include <juce_core/juce_core.h>

/** What the command line asked for. */
struct CommandLineOptions
{
    enum class Action
    {
        update,
        list,
        showChangelog,
        showVersion,
        showHelp
    };

    Action action = Action::update;
    bool json = false;
    juce::String devicePath; // empty: the one Quellon connected
    double waitSeconds = 0.0; // how long to wait for a Quellon to be plugged in

    /** Reads the arguments (argv[0] is the program's name). Returns false, with the reason in
        error, when they make no sense; nothing else is ever reported by throwing. */
    static bool parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& error);

    /** The text --help prints: synopsis, options and exit codes. */
    static juce::String helpText();

    static constexpr double longestWaitSeconds = 24.0 * 60.0 * 60.0;
};
