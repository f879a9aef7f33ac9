// quellon-update: the updater for a terminal, a script or a service bench.

#include "cli/CommandLineOptions.h"
#include "cli/HiddenWindowCheck.h"
#include "cli/HumanReport.h"
#include "cli/InterruptSignals.h"
#include "cli/JsonReport.h"
#include "cli/RecordFile.h"
#include "cli/Terminal.h"
#include "cli/UnitSelection.h"
#include "cli/UpdateRun.h"
#include "engine/HidSessionPlatform.h"
#include "words/HelpWords.h"
#include "words/PlainTemplate.h"
#include "words/RecordWords.h"
#include "words/WakeWords.h"
#include "words/WordTemplate.h"

#if QUELLON_SIMULATED_QUELLON
#include "cli/SimulatedQuellonHelp.h"
#include "sim/QuellonSim.h"
#include "sim/platform/SimSessionPlatform.h"
#endif

#include <BinaryData.h>
#include <QuellonVersion.h>
#include <iostream>

namespace
{
SessionPlatformFactory sessionPlatforms()
{
#if QUELLON_SIMULATED_QUELLON
    return SimSessionPlatform::factory (WakeWords::updating);
#else
    return HidSessionPlatform::factory (WakeWords::updating);
#endif
}

HelpSubject helpSubject()
{
#if QUELLON_SIMULATED_QUELLON
    return SimulatedQuellonHelp::subject();
#else
    return HelpSubject::realProgram();
#endif
}

/** Why the simulated Quellons cannot be set up (a malformed QUELLON_SIM); empty where they can. */
juce::String simulationProblem()
{
#if QUELLON_SIMULATED_QUELLON
    const auto world = QuellonSim::worldFromEnvironment();

    if (const auto* malformed = std::get_if<QuellonSim::SimWorldText::Malformed> (&world))
        return "QUELLON_SIM: " + juce::String::fromUTF8 (malformed->reason.data(), (int) malformed->reason.size());
#endif
    return {};
}

void printChangelog()
{
    const auto text = juce::String::fromUTF8 (BinaryData::Quellon_changelog_txt, BinaryData::Quellon_changelog_txtSize);
    std::cout << text.replace ("\r\n", "\n").trimEnd() << std::endl;
}

/** A command line that makes no sense: the reason on standard error, and with --json also
    the result event that always closes the output. */
int refuse (const CommandLineOptions& options, const juce::String& error)
{
    if (options.json)
        JsonReport (std::cout, std::cerr, options.action, RunScope::oneUnit).finished (ExitCode::usage, error, {}, 0.0);
    else
        std::cerr << "quellon-update: " << error << "\n";

    std::cerr << HelpWords::seeHelp << std::endl;
    return (int) ExitCode::usage;
}

std::unique_ptr<UpdateReport> reportFor (const CommandLineOptions& options)
{
    const auto scope = UnitSelection (options).scope();

    if (options.json)
        return std::make_unique<JsonReport> (std::cout, std::cerr, options.action, scope);

    // Only several live lines move the cursor up; one line is redrawn with a carriage return alone.
    const bool terminal = Terminal::isStandardOutput();
    const bool canRedrawLines = terminal && scope == RunScope::severalUnits && Terminal::canRedrawLines();
    return std::make_unique<HumanReport> (std::cout, std::cerr, scope, terminal, canRedrawLines, &Terminal::columns);
}

int update (const CommandLineOptions& options, RecordFile* records)
{
    InterruptSignals::install();

    // Everything but --list waits on the message loop's timers, and on Windows a loop that
    // could not make its hidden window never runs them: end here with the reason rather than
    // hang. (--list keeps working where no window can be made at all, as under Wine
    // without a display.)
    if (options.action != CommandLineOptions::Action::list)
    {
        const auto problem = HiddenWindowCheck::problem();

        if (problem.isNotEmpty())
        {
            reportFor (options)->finished (ExitCode::updateFailed, problem, {}, 0.0);
            return (int) ExitCode::updateFailed;
        }
    }

    // The device clients' timers run on JUCE's message loop. It needs no display: this
    // program links no GUI module, and opens no window and no display connection.
    const juce::ScopedJuceInitialiser_GUI messageLoop;

    const auto report = reportFor (options);
    UpdateRun run (options, *report, sessionPlatforms(), records);
    return (int) (options.action == CommandLineOptions::Action::list ? run.list() : run.update());
}
} // namespace

int main (int argc, char* argv[])
{
    CommandLineOptions options;
    std::string error;

    if (! CommandLineOptions::parse (argc, argv, options, error))
        return refuse (options, error);

    switch (options.action)
    {
        case CommandLineOptions::Action::showHelp:
            std::cout << CommandLineOptions::helpText (helpSubject());
            return 0;

        case CommandLineOptions::Action::showVersion:
            std::cout << PlainTemplate::fill (HelpWords::versionLine, { { "application", QuellonVersion::application }, { "firmware", QuellonVersion::firmware } }) << std::endl;
            return 0;

        case CommandLineOptions::Action::showChangelog:
            printChangelog();
            return 0;

        case CommandLineOptions::Action::list:
        case CommandLineOptions::Action::update:
        case CommandLineOptions::Action::updateSeveral:
        case CommandLineOptions::Action::watch:
            break;
    }

    if (const auto problem = simulationProblem(); problem.isNotEmpty())
        return refuse (options, problem);

    // A file that cannot take the records is refused before any unit is touched.
    std::unique_ptr<RecordFile> records;

    if (! options.recordFile.empty())
    {
        auto opening = RecordFile::open (options.recordFile);

        if (const auto* refusal = std::get_if<RecordFile::Refusal> (&opening))
        {
            WordTemplate::Values values;
            values.file = juce::String::fromUTF8 (options.recordFile.c_str());
            values.reason = juce::String::fromUTF8 (refusal->reason.c_str());
            return refuse (options, WordTemplate::fill (RecordWords::cannotAppend, values));
        }

        records = std::move (std::get<std::unique_ptr<RecordFile>> (opening));
    }

    return update (options, records.get());
}
