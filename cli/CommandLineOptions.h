#pragma once

#include <juce_core/juce_core.h>

/** Whom --help speaks for: the program itself, or its demo on a simulated Quellon. */
struct HelpSubject
{
    juce::String programName; // as the usage lines show it
    juce::String purpose; // one or two sentences under the usage lines
    juce::String extraSection; // anything more, printed last; may be empty

    static HelpSubject realProgram();
};

/** What the command line asked for. */
struct CommandLineOptions
{
    enum class Action
    {
        update, // one Quellon: the one connected, or the one --device names
        updateSeveral, // --all, or the units --serial names, each in a session of its own
        watch, // each Quellon as it is plugged in, until Ctrl-C
        list,
        showChangelog,
        showVersion,
        showHelp
    };

    Action action = Action::update;
    bool json = false;
    juce::String device; // a path or a location, as --list shows them; empty: the one Quellon connected
    juce::StringArray serialNumbers; // --serial: the units to update (Action::updateSeveral)
    double waitSeconds = 0.0; // how long to wait for a Quellon to be plugged in

    /** Reads the arguments (argv[0] is the program's name). Returns false, with the reason in
        error, when they make no sense; nothing else is ever reported by throwing. Even then,
        json tells whether --json was on the line, so that the refusal can be reported as JSON. */
    static bool parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& error);

    /** The text --help prints: usage, options by group, exit codes and examples. */
    static juce::String helpText (const HelpSubject& subject);

    static constexpr double longestWaitSeconds = 24.0 * 60.0 * 60.0;
};
