#pragma once

#include <string>
#include <vector>

/** Whom --help speaks for: the program itself, or its demo on a simulated Quellon. */
struct HelpSubject
{
    std::string programName; // as the usage lines show it
    std::string purpose; // one or two sentences under the usage lines
    std::string extraSection; // anything more, printed last; may be empty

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
    std::string device; // UTF-8: a path or a location, as --list shows them; empty: the one Quellon connected
    std::vector<std::string> serialNumbers; // UTF-8, each once: --serial, the units to update (Action::updateSeveral)
    double waitSeconds = 0.0; // how long to wait for a Quellon to be plugged in
    std::string recordFile; // UTF-8: --record, the file each unit's attempt is appended to; empty: none

    /** Reads the arguments (argv[0] is the program's name). Returns false, with the reason in
        error, when they make no sense; nothing else is ever reported by throwing. Even then,
        json tells whether --json was on the line, so that the refusal can be reported as JSON.
        The error is valid UTF-8 whatever bytes the arguments hold, so that JSON can carry it. */
    static bool parse (int argc, const char* const* argv, CommandLineOptions& options, std::string& error);

    /** The text --help prints: usage, options by group, exit codes and examples. */
    static std::string helpText (const HelpSubject& subject);

    static constexpr double longestWaitSeconds = 24.0 * 60.0 * 60.0;
};
