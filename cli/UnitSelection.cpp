/*
 * Matches the units found on the bus against the command line's options. Everything rests on one
 * filter, candidates(): refusal() runs it again on the same list and judges by how many units are
 * left, more strictly for a run meant for one unit than for several. Serial numbers that no chosen
 * unit has do not cause a refusal while another unit matches; they are reported separately.
 */
#include "cli/UnitSelection.h"

#include "words/SelectionWords.h"
#include "words/WordTemplate.h"

#include <algorithm>

namespace
{
/** A refusal's words, with the --device given and the number of units found filled in. */
std::string refusalWords (const char* text, const std::string& device, size_t units)
{
    // fromUTF8 is needed because juce::String's plain constructor expects ASCII, and a device name
    // may hold more.
    WordTemplate::Values values;
    values.where = juce::String::fromUTF8 (device.c_str());
    values.count = juce::String (units);
    return WordTemplate::fill (text, values).toStdString();
}
} // namespace

// Only a reference is kept, so the options must outlive this object.
UnitSelection::UnitSelection (const CommandLineOptions& optionsToUse)
    : options (optionsToUse)
{
}

RunScope UnitSelection::scope() const
{
    const bool several = options.action == CommandLineOptions::Action::updateSeveral || options.action == CommandLineOptions::Action::watch;
    return several ? RunScope::severalUnits : RunScope::oneUnit;
}

bool UnitSelection::isNamedByDevice (const FoundUnit& quellon) const
{
    // A unit with no known port has an empty location, which must not count as a match.
    return quellon.path == options.device || (! quellon.location.empty() && quellon.location == options.device);
}

bool UnitSelection::isNamedBySerialNumber (const FoundUnit& quellon) const
{
    return std::find (options.serialNumbers.begin(), options.serialNumbers.end(), quellon.serialNumber) != options.serialNumbers.end();
}

std::vector<FoundUnit> UnitSelection::candidates (const std::vector<FoundUnit>& found) const
{
    std::vector<FoundUnit> named;

    std::copy_if (found.begin(), found.end(), std::back_inserter (named), [this] (const FoundUnit& quellon)
                  {
                      // A device given decides alone; serial numbers are then not looked at.
                      if (! options.device.empty())
                          return isNamedByDevice (quellon);

                      return options.serialNumbers.empty() || isNamedBySerialNumber (quellon); });

    return named;
}

std::optional<UnitSelection::Refusal> UnitSelection::refusal (const std::vector<FoundUnit>& found) const
{
    const auto named = candidates (found);

    if (scope() == RunScope::severalUnits)
    {
        // One match is enough here, even if other serial numbers asked for are absent.
        if (! named.empty())
            return std::nullopt;

        return Refusal { ExitCode::noQuellon, options.serialNumbers.empty() ? SelectionWords::noneOfSeveral : SelectionWords::noneWithSerialNumbers };
    }

    // Checked before the options' matches, so that nothing connected and nothing at the given
    // device get different words.
    if (found.empty())
        return Refusal { ExitCode::noQuellon, SelectionWords::none };

    if (named.empty())
        return Refusal { ExitCode::noQuellon, refusalWords (SelectionWords::noneThere, options.device, named.size()) };

    // Two units found and no option given: both are candidates, so the run is refused and the list
    // shown.
    if (named.size() > 1)
        return Refusal { ExitCode::severalQuellons, refusalWords (SelectionWords::several, options.device, named.size()), true };

    return std::nullopt;
}

std::vector<std::string> UnitSelection::missingSerialNumbers (const std::vector<FoundUnit>& chosen) const
{
    std::vector<std::string> missing;

    // Keeps the order asked for: with A1 and B2 wanted and only A1 chosen, the result is B2.
    for (const auto& serialNumber : options.serialNumbers)
        if (std::none_of (chosen.begin(), chosen.end(), [&serialNumber] (const FoundUnit& unit)
                          { return unit.serialNumber == serialNumber; }))
            missing.push_back (serialNumber);

    return missing;
}
