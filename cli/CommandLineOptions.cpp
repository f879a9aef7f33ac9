#include "cli/CommandLineOptions.h"
#include "engine/WideText.h"
#include "words/HelpWords.h"
#include "words/PlainTemplate.h"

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
    { "--device", "WHERE", Group::whatToUpdate, HelpWords::device },
    { "--serial", "SN", Group::whatToUpdate, HelpWords::serial },
    { "--all", "", Group::whatToUpdate, HelpWords::all },
    { "--watch", "", Group::whatToUpdate, HelpWords::watch },
    { "--wait", "SECONDS", Group::whatToUpdate, HelpWords::wait },
    { "--json", "", Group::output, HelpWords::json },
    { "--record", "FILE", Group::output, HelpWords::record },
    { "--list", "", Group::information, HelpWords::list },
    { "--changelog", "", Group::information, HelpWords::changelog },
    { "--version", "", Group::information, HelpWords::version },
};

constexpr size_t optionCount = std::size (optionTexts);
static_assert (optionCount == (size_t) Option::version + 1);

const char* const helpName = "-h, --help";

constexpr const char* groupTitles[] = { HelpWords::whatToUpdate, HelpWords::output, HelpWords::information };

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
    return PlainTemplate::fill (HelpWords::cannotGoTogether, { { "first", optionTexts[(size_t) first].name }, { "second", optionTexts[(size_t) second].name } });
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
        error = PlainTemplate::fill (HelpWords::waitTakes, { { "value", quotable (given.wait) } });
        return false;
    }

    if (given.has (Option::device) && ! isText (given.device))
    {
        error = PlainTemplate::fill (HelpWords::deviceTakes, { { "value", quotable (given.device) } });
        return false;
    }

    options.device = given.device;

    if (given.has (Option::record) && ! isText (given.record))
    {
        error = PlainTemplate::fill (HelpWords::recordTakes, { { "value", quotable (given.record) } });
        return false;
    }

    options.recordFile = given.record;

    for (const auto& serial : given.serials)
    {
        if (! isText (serial))
        {
            error = PlainTemplate::fill (HelpWords::serialTakes, { { "value", quotable (serial) } });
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
    return { "quellon-update", PlainTemplate::fill (HelpWords::purpose, { { "firmware", QuellonVersion::firmware } }), {} };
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
    const std::string indent (std::string (HelpWords::usage).size() + 1, ' '); // under the name

    std::ostringstream text;
    text << HelpWords::usage << " " << name << " [--device WHERE] [--wait SECONDS] [--json]\n"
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
            text << optionLine (helpName, "", HelpWords::help);
    }

    text << "\n"
         << HelpWords::exitStatus << "\n"
         << HelpWords::examples << "\n";

    for (const auto& example : HelpWords::exampleRows)
        text << exampleLine (name + example.options, example.explanation);

    if (! subject.extraSection.empty())
        text << "\n"
             << subject.extraSection;

    return text.str();
}
