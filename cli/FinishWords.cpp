/*
 * Puts the end of an update that programmed its unit into an exit status and words. How the start
 * was seen picks a table row, and valuesFor supplies what the row's templates name.
 */
#include "cli/FinishWords.h"

#include "cli/UpdateReport.h"
#include "words/FinishWordsTable.h"
#include "words/WordTemplate.h"

#include <QuellonVersion.h>

ExitCode FinishWords::codeFor (const FirmwareStart& start)
{
    return std::holds_alternative<FirmwareStarts::Started> (start) ? ExitCode::updated : ExitCode::programmedNotStarted;
}

namespace
{
WordTemplate::Values valuesFor (const FirmwareStart& start)
{
    WordTemplate::Values values;
    values.firmware = QuellonVersion::firmware;

    // The release stays empty unless the unit started and its firmware was seen, as only then is
    // there a release number to read.
    if (const auto* started = std::get_if<FirmwareStarts::Started> (&start); started != nullptr && started->firmware.has_value())
        values.release = UpdateReport::releaseText (started->firmware->releaseNumber);

    return values;
}
} // namespace

juce::String FinishWords::messageFor (const FirmwareStart& start, bool underWatch)
{
    const auto& row = FinishWordsTable::rowFor (start);
    // A row without wording for --watch falls back to the command line's.
    return WordTemplate::fill (underWatch && row.underWatch != nullptr ? row.underWatch : row.commandLine, valuesFor (start));
}

juce::String FinishWords::backInFirmware (const FirmwareStart& start)
{
    const auto* started = std::get_if<FirmwareStarts::Started> (&start);
    const auto* words = FinishWordsTable::rowFor (start).backInFirmware;

    // Checked before filling, since the sentence would otherwise lack its release or have no
    // template at all.
    if (started == nullptr || ! started->firmware.has_value() || words == nullptr)
        return {};

    return WordTemplate::fill (words, valuesFor (start));
}

juce::String FinishWords::resultWords (const FirmwareStart& start)
{
    return FinishWordsTable::rowFor (start).result;
}
