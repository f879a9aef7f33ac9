#include "cli/CommandLineOptions.h"
#include "engine/WideText.h"

#include <CLI/CLI.hpp>
#include <QuellonVersion.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace
{
enum class Option
{
    device,
    serial,
    all,
    watch,
    wait,
    json,
    record,
    list,
    changelog,
    version
};

enum class Group
{
    whatToUpdate,
    output,
    information
};

struct OptionText
{
    const char* name;
    const char* valueName; // empty for a flag
    Group group;
    const char* sentence;
};

// In the order of Option. Parsing and --help both come from this one table.
constexpr OptionText optionTexts[] = {
    { "--device", "WHERE", Group::whatToUpdate, "Update the Quellon at WHERE: its path or its location (the\nUSB port), as --list shows them." },
    { "--serial", "SN", Group::whatToUpdate, "Update the Quellon with serial number SN, as --list shows\nit; give it again for more units, all updated at once." },
    { "--all", "", Group::whatToUpdate, "Update every Quellon connected, all at once." },
    { "--watch", "", Group::whatToUpdate, "Update each Quellon as it is plugged in, until Ctrl-C; a unit\nis updated again only once it has been unplugged." },
    { "--wait", "SECONDS", Group::whatToUpdate, "Wait up to SECONDS (from 0 to 86400, 2.5 is fine) for a\nQuellon to be plugged in." },
    { "--json", "", Group::output, "Report as JSON, one object per line on standard output; the\nmessages of failures also go to standard error." },
    { "--record", "FILE", Group::output, "With any update: append a record of each unit's attempt to\nFILE as it ends, one line of JSON each, or a CSV row when\nFILE ends in .csv." },
    { "--list", "", Group::information, "List every Quellon connected, and exit." },
    { "--changelog", "", Group::information, "Print the changelog of the firmware it carries, and exit." },
    { "--version", "", Group::information, "Print this program's version and the firmware's, and exit." },
};

constexpr size_t optionCount = std::size (optionTexts);
static_assert (optionCount == (size_t) Option::version + 1);

const char* const helpName = "-h, --help";
const char* const helpSentence = "Print this help, and exit. It wins over every other option.";

constexpr const char* groupTitles[] = { "What to update", "Output", "Information" };

/** The options each action takes; anything else beside it is refused. */
struct ActionRule
{
    Option flag; // the option that asks for the action
    CommandLineOptions::Action action;
    bool takesDevice, takesSerial, takesWait, takesJson, takesRecord;
};

constexpr ActionRule actionRules[] = {
    { Option::all, CommandLineOptions::Action::updateSeveral, false, false, true, true, true },
    { Option::watch, CommandLineOptions::Action::watch, false, false, false, true, true },
    { Option::list, CommandLineOptions::Action::list, false, false, true, true, false },
    { Option::changelog, CommandLineOptions::Action::showChangelog, false, false, false, false, false },
    { Option::version, CommandLineOptions::Action::showVersion, false, false, false, false, false },
};

// No option asks for an update, and it takes every option, so its flag is never named.
constexpr ActionRule updateRule { Option::list, CommandLineOptions::Action::update, true, true, true, true, true };

const char* const exitCodes = "Exit status:\n"
                              "  0    the Quellon is up to date (--all, --serial: every one chosen;\n"
                              "       --watch: every one met), or --list listed the Quellons connected\n"
                              "  1    the update failed (of at least one unit): the Quellon stopped\n"
                              "       answering or was disconnected, the system could not open, write\n"
                              "       or read it, or the firmware image could not be sent; run again to\n"
                              "       start over\n"
                              "  2    the command line makes no sense\n"
                              "  3    no Quellon found, none this user may open, or the system is still\n"
                              "       setting it up\n"
                              "  4    several Quellons connected and no --device: nothing was touched;\n"
                              "       or, after the switch, several wait in their bootloader and nothing\n"
                              "       tells which is the one being updated: none was programmed\n"
                              "  5    the Quellon is busy with another updater (another window or\n"
                              "       quellon-update is working on it) or another program has it open;\n"
                              "       nothing was touched (--all: at least one unit was busy and none\n"
                              "       failed)\n"
                              "  6    this computer does not let the updater work (its lock folder\n"
                              "       cannot be written, or the system's USB HID support cannot\n"
                              "       start); nothing was touched (--all, --serial, --watch: a unit\n"
                              "       not updated, as a failure is)\n"
                              "  7    the firmware is programmed, but the Quellon did not restart: switch\n"
                              "       it off and on to start it (--all, --serial, --watch: a unit not\n"
                              "       updated, as a failure is)\n"
                              "  8    every unit updated, but a record could not be written to --record's\n"
                              "       file\n"
                              "  130  interrupted (Ctrl-C, SIGINT, SIGTERM, or a hang-up before the update\n"
                              "       began): the next run can update the Quellon from the start\n";

/** What was on the command line, before it is given a meaning. */
struct Given
{
    std::array<bool, optionCount> present {};
    std::string device, wait, record;
    std::vector<std::string> serials;

    bool has (Option option) const { return present[(size_t) option]; }
};

/** The parser, bound to where the values land. */
void describe (CLI::App& app, std::array<CLI::Option*, optionCount>& registered, Given& given)
{
    app.set_help_flag ("-h,--help");

    for (size_t i = 0; i < optionCount; ++i)
    {
        const auto option = (Option) i;

        if (option == Option::device)
            registered[i] = app.add_option (optionTexts[i].name, given.device);
        else if (option == Option::serial)
            registered[i] = app.add_option (optionTexts[i].name, given.serials)->allow_extra_args (false); // one value each time
        else if (option == Option::wait)
            registered[i] = app.add_option (optionTexts[i].name, given.wait);
        else if (option == Option::record)
            registered[i] = app.add_option (optionTexts[i].name, given.record);
        else
            registered[i] = app.add_flag (optionTexts[i].name); // counted once parsed
    }
}

/** Text as an error message may quote it: any bytes can arrive, and the message must stay
    valid UTF-8. Text that is not keeps its printable ASCII, and '?' for every other byte. */
std::string quotable (const std::string& value)
{
    if (WideText::isUtf8 (value))
        return value;

    std::string shown;

    for (const auto c : value)
        shown += (unsigned char) c >= 0x20 && (unsigned char) c < 0x7f ? c : '?';

    return shown;
}

/** Seconds written as a plain decimal number, "90" or "2.5". strtod would also take a sign, an
    exponent, hexadecimal, inf and nan, none of which a person means by a number of seconds. */
bool readSeconds (const std::string& text, double& seconds)
{
    int digits = 0, points = 0;

    for (const auto c : text)
    {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }

    if (digits == 0 || points > 1 || digits > 12)
        return false;

    seconds = std::strtod (text.c_str(), nullptr);
    return seconds <= CommandLineOptions::longestWaitSeconds;
}

std::string cannotGoTogether (Option first, Option second)
{
    return std::string (optionTexts[(size_t) first].name) + " and " + optionTexts[(size_t) second].name + " cannot be used together.";
}

/** The action asked for, or the reason the options given cannot go together. */
bool chooseRule (const Given& given, ActionRule& rule, std::string& error)
{
    const ActionRule* chosen = nullptr;

    for (const auto& candidate : actionRules)
    {
        if (! given.has (candidate.flag))
            continue;

        if (chosen != nullptr)
        {
            error = cannotGoTogether (chosen->flag, candidate.flag);
            return false;
        }

        chosen = &candidate;
    }

    rule = chosen != nullptr ? *chosen : updateRule;

    const std::pair<Option, bool> modifiers[] = { { Option::device, rule.takesDevice },
                                                  { Option::serial, rule.takesSerial },
                                                  { Option::wait, rule.takesWait },
                                                  { Option::json, rule.takesJson },
                                                  { Option::record, rule.takesRecord } };

    for (const auto& [modifier, taken] : modifiers)
    {
        if (given.has (modifier) && ! taken)
        {
            error = cannotGoTogether (rule.flag, modifier);
            return false;
        }
    }

    if (given.has (Option::device) && given.has (Option::serial))
    {
        error = cannotGoTogether (Option::device, Option::serial);
        return false;
    }

    return true;
}

/** Any bytes can arrive on a command line; a name of a unit is text, and never empty. */
bool isText (const std::string& value)
{
    return ! value.empty() && WideText::isUtf8 (value);
}

/** Gives the options found their meaning; false, with the reason, when they have none. */
bool interpret (const Given& given, CommandLineOptions& options, std::string& error)
{
    ActionRule rule;

    if (! chooseRule (given, rule, error))
        return false;

    if (given.has (Option::wait) && ! readSeconds (given.wait, options.waitSeconds))
    {
        error = "--wait takes a number of seconds from 0 to 86400, not '" + quotable (given.wait) + "'.";
        return false;
    }

    if (given.has (Option::device) && ! isText (given.device))
    {
        error = "--device takes a path or a location that --list shows, not '" + quotable (given.device) + "'.";
        return false;
    }

    options.device = given.device;

    if (given.has (Option::record) && ! isText (given.record))
    {
        error = "--record takes the name of a file to append to, not '" + quotable (given.record) + "'.";
        return false;
    }

    options.recordFile = given.record;

    for (const auto& serial : given.serials)
    {
        if (! isText (serial))
        {
            error = "--serial takes a serial number that --list shows, not '" + quotable (serial) + "'.";
            return false;
        }

        if (std::find (options.serialNumbers.begin(), options.serialNumbers.end(), serial) == options.serialNumbers.end())
            options.serialNumbers.push_back (serial);
    }

    // The units named by serial number are updated side by side, as --all updates them.
    options.action = given.has (Option::serial) ? CommandLineOptions::Action::updateSeveral : rule.action;
    return true;
}

/** --json anywhere before a "--", even on a line that makes no sense otherwise. */
bool asksForJson (int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--")
            return false;

        if (argument == optionTexts[(size_t) Option::json].name)
            return true;
    }

    return false;
}

/** text with spaces after it up to width; text as long or longer stays as it is. The help's
    words are ASCII, so a byte is a column. */
std::string paddedTo (std::string text, size_t width)
{
    if (text.size() < width)
        text.append (width - text.size(), ' ');

    return text;
}

std::string optionLine (const char* name, const char* valueName, const char* sentence)
{
    constexpr size_t sentenceColumn = 18;
    auto label = std::string ("  ") + name;

    if (*valueName != 0)
        label += std::string (" ") + valueName;

    auto line = paddedTo (label, sentenceColumn);

    for (const char* c = sentence; *c != 0; ++c)
        line += *c == '\n' ? "\n" + std::string (sentenceColumn, ' ') : std::string (1, *c);

    return line + "\n";
}

std::string exampleLine (const std::string& command, const char* explanation)
{
    // A command too long for its column gets its explanation on the next line.
    constexpr size_t explanationColumn = 36;
    const auto line = "  " + command;

    if (line.size() < explanationColumn)
        return paddedTo (line, explanationColumn) + explanation + "\n";

    return line + "\n" + std::string (explanationColumn, ' ') + explanation + "\n";
}
} // namespace

HelpSubject HelpSubject::realProgram()
{
    const auto firmware = std::string ("firmware ") + QuellonVersion::firmware;
    const auto purpose = "Updates a Vantorel Quellon connected by USB to " + firmware + ", the image this\n"
                         + "program carries. With no option it finds the one Quellon connected and\n"
                         + "updates it.";
    return { "quellon-update", purpose, {} };
}

bool CommandLineOptions::parse (int argc, const char* const* argv, CommandLineOptions& options, std::string& error)
{
    options = {};
    options.json = asksForJson (argc, argv);

    Given given;
    std::array<CLI::Option*, optionCount> registered {};
    CLI::App app { "", HelpSubject::realProgram().programName };
    describe (app, registered, given);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        // Help wins over everything else on the line: nothing else given is even checked.
        options = {};
        options.action = Action::showHelp;
        return true;
    }
    catch (const CLI::ParseError& e)
    {
        error = quotable (e.what()); // it may quote an argument
        return false;
    }

    for (size_t i = 0; i < optionCount; ++i)
        given.present[i] = registered[i]->count() > 0;

    if (! interpret (given, options, error))
        return false;

    options.json = given.has (Option::json);
    return true;
}

std::string CommandLineOptions::helpText (const HelpSubject& subject)
{
    const auto& name = subject.programName;
    const std::string indent ("       "); // under the name, past "Usage: "

    std::ostringstream text;
    text << "Usage: " << name << " [--device WHERE] [--wait SECONDS] [--json]\n"
         << indent << name << " --serial SN... [--wait SECONDS] [--json]\n"
         << indent << name << " --all [--wait SECONDS] [--json]\n"
         << indent << name << " --watch [--json]\n"
         << indent << name << " --list [--wait SECONDS] [--json]\n"
         << indent << name << " --changelog | --version | --help\n\n"
         << subject.purpose << "\n";

    for (size_t group = 0; group < std::size (groupTitles); ++group)
    {
        text << "\n"
             << groupTitles[group] << ":\n";

        for (const auto& option : optionTexts)
            if ((size_t) option.group == group)
                text << optionLine (option.name, option.valueName, option.sentence);

        if ((Group) group == Group::information)
            text << optionLine (helpName, "", helpSentence);
    }

    text << "\n"
         << exitCodes << "\nExamples:\n"
         << exampleLine (name, "update the one Quellon connected")
         << exampleLine (name + " --wait 60", "update one plugged in within a minute")
         << exampleLine (name + " --list", "see which Quellons are connected, and where")
         << exampleLine (name + " --device /dev/hidraw3 --json", "update that one, reporting in JSON")
         << exampleLine (name + " --all", "update every Quellon connected, at once")
         << exampleLine (name + " --watch", "update each one plugged in, until Ctrl-C")
         << exampleLine (name + " --watch --record bench.csv", "the same, keeping a row for each unit")
         << exampleLine (name + " --serial Q1234 --serial Q1240", "update these two");

    if (! subject.extraSection.empty())
        text << "\n"
             << subject.extraSection;

    return text.str();
}
