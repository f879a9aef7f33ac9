// quellon-update: the updater for a terminal, a script or a service bench.

#include "cli/CommandLineOptions.h"
#include "cli/CommandLineUpdate.h"
#include "cli/HumanReport.h"
#include "cli/InterruptSignals.h"
#include "cli/JsonReport.h"

#include <BinaryData.h>
#include <QuellonVersion.h>
#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
bool standardOutputIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stdout)) != 0;
#else
    return isatty (fileno (stdout)) != 0;
#endif
}

void printChangelog()
{
    const auto text = juce::String::fromUTF8 (BinaryData::Quellon_changelog_txt, BinaryData::Quellon_changelog_txtSize);
    std::cout << text.replace ("\r\n", "\n").trimEnd() << std::endl;
}

int update (const CommandLineOptions& options)
{
    InterruptSignals::install();

    // The device clients' timers run on JUCE's message loop. It needs no display: this
    // program links no GUI module, and opens no window and no display connection.
    const juce::ScopedJuceInitialiser_GUI messageLoop;

    std::unique_ptr<UpdateReport> report;

    if (options.json)
        report = std::make_unique<JsonReport> (std::cout, std::cerr);
    else
        report = std::make_unique<HumanReport> (std::cout, std::cerr, standardOutputIsTerminal());

    CommandLineUpdate run (options, *report);
    return (int) (options.action == CommandLineOptions::Action::list ? run.list() : run.update());
}
} // namespace

int main (int argc, char* argv[])
{
    CommandLineOptions options;
    juce::String error;

    if (! CommandLineOptions::parse (argc, argv, options, error))
    {
        std::cerr << "quellon-update: " << error << "\nRun 'quellon-update --help' to see the options." << std::endl;
        return (int) ExitCode::usage;
    }

    switch (options.action)
    {
        case CommandLineOptions::Action::showHelp:
            std::cout << CommandLineOptions::helpText();
            return 0;

        case CommandLineOptions::Action::showVersion:
            std::cout << "quellon-update " << QuellonVersion::application << " (Vantorel Quellon firmware " << QuellonVersion::firmware << ")" << std::endl;
            return 0;

        case CommandLineOptions::Action::showChangelog:
            printChangelog();
            return 0;

        case CommandLineOptions::Action::list:
        case CommandLineOptions::Action::update:
            break;
    }

    return update (options);
}
