// Feeds quellon-update's argument parser arbitrary command lines: the input is split into
// arguments at zero bytes. Whatever it is given, parsing must end in options or a reason,
// never in a crash, an uncaught exception, a --wait that is no number of seconds, an action
// beside an option it does not take, or text (a unit's name, a file's, the reason) that is not UTF-8.

#include "cli/CommandLineOptions.h"
#include "engine/WideText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments { "quellon-update" };
    std::string current;

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            arguments.push_back (current);
            current.clear();
        }
        else
        {
            current.push_back ((char) data[i]);
        }
    }

    arguments.push_back (current);

    std::vector<const char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (argument.c_str());

    CommandLineOptions options;
    std::string error;

    if (CommandLineOptions::parse ((int) argv.size(), argv.data(), options, error))
    {
        check (std::isfinite (options.waitSeconds));
        check (options.waitSeconds >= 0.0 && options.waitSeconds <= CommandLineOptions::longestWaitSeconds);

        // Each action takes only the options that mean something to it.
        using Action = CommandLineOptions::Action;
        const bool printsOnly = options.action == Action::showVersion || options.action == Action::showChangelog || options.action == Action::showHelp;
        check (options.action == Action::update || options.device.empty());
        check ((options.action == Action::updateSeveral) || options.serialNumbers.empty());
        check (options.action != Action::watch || options.waitSeconds == 0.0);
        check (! printsOnly || (! options.json && options.waitSeconds == 0.0));
        check ((! printsOnly && options.action != Action::list) || options.recordFile.empty());
        check (WideText::isUtf8 (options.recordFile));

        // Whatever bytes came in, the units are named in UTF-8.
        check (WideText::isUtf8 (options.device));

        for (const auto& serialNumber : options.serialNumbers)
            check (! serialNumber.empty() && WideText::isUtf8 (serialNumber));
    }
    else
    {
        check (! error.empty() && WideText::isUtf8 (error));
    }

    return 0;
}
