#include "cli/CommandLineOptions.h"

#include <CLI/CLI.hpp>
#include <QuellonVersion.h>
#include <cmath>

namespace
{
const char* const programName = "quellon-update";

const char* const exitCodes = "Exit status:\n"
                              "  0    the Quellon is up to date\n"
                              "  1    the update failed (the device stopped answering or was disconnected,\n"
                              "       or the firmware image could not be sent); run again to start over\n"
                              "  2    the command line makes no sense\n"
                              "  3    no Quellon found, or none this user may open\n"
                              "  4    several Quellons connected and no --device: nothing was touched\n"
                              "  130  interrupted (Ctrl-C, SIGINT, SIGTERM): the Quellon is left in a state\n"
                              "       the next run can update from the start\n";

struct Flags
{
    bool list = false, changelog = false, version = false;
    std::string device;
};

/** The one description of the command line: parsing and --help both come from it. */
void describe (CLI::App& app, CommandLineOptions& options, Flags& flags)
{
    app.description (std::string ("Updates a Vantorel Quellon connected by USB to firmware ") + QuellonVersion::firmware
                     + ", the image this program carries.\n"
                       "With no option it finds the one Quellon connected and updates it.");
    app.set_help_flag ("-h,--help", "Print this help and exit");

    auto* device = app.add_option ("--device", flags.device, "The Quellon to update when several are connected (a path from --list)")
                       ->type_name ("PATH");
    app.add_option ("--wait", options.waitSeconds, "Wait up to this long for a Quellon to be plugged in")
        ->type_name ("SECONDS")
        ->check (CLI::Range (0.0, CommandLineOptions::longestWaitSeconds));
    app.add_flag ("--json", options.json, "Report as JSON, one object per line on standard output");
    app.add_flag ("--list", flags.list, "List every Quellon connected and exit")->excludes (device);
    app.add_flag ("--changelog", flags.changelog, "Print the changelog of the firmware this program carries and exit");
    app.add_flag ("--version", flags.version, "Print the program's and the firmware's versions and exit");
    app.footer (exitCodes);
}
} // namespace

bool CommandLineOptions::parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& error)
{
    options = {};
    Flags flags;
    CLI::App app { "", programName };
    describe (app, options, flags);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        // Help wins over everything else on the line. The other options have been stored by
        // then, before the checks below could refuse them (a --wait of nan): none may survive.
        options = {};
        options.action = Action::showHelp;
        return true;
    }
    catch (const CLI::ParseError& e)
    {
        error = e.what();
        return false;
    }

    if (! std::isfinite (options.waitSeconds))
    {
        error = "--wait: not a number of seconds";
        return false;
    }

    // JUCE's UTF-8 decoding assumes valid input, and an argument can be any bytes at all.
    if (! juce::CharPointer_UTF8::isValidString (flags.device.c_str(), (int) flags.device.size()))
    {
        error = "--device: the path is not valid text";
        return false;
    }

    options.devicePath = juce::String::fromUTF8 (flags.device.c_str(), (int) flags.device.size());
    options.action = flags.version     ? Action::showVersion
                     : flags.changelog ? Action::showChangelog
                     : flags.list      ? Action::list
                                       : Action::update;
    return true;
}

juce::String CommandLineOptions::helpText()
{
    CommandLineOptions options;
    Flags flags;
    CLI::App app { "", programName };
    describe (app, options, flags);
    return juce::String::fromUTF8 (app.help().c_str());
}
