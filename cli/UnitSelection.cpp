/*
 * Matches the units found against the options and decides whether the run may go ahead. candidates
 * does the filtering, and refusal builds on it and on scope to turn an unsuitable result into an
 * exit code and a message. The options are held by reference, so they must outlive the selection.
 */
#include "cli/UnitSelection.h"

#include <algorithm>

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
    // A unit whose port is unknown has an empty location and can be named by its path alone.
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
                      // A device, when given, decides alone: the serial numbers are then not
                      // looked at.
                      if (! options.device.empty())
                          return isNamedByDevice (quellon);

                      return options.serialNumbers.empty() || isNamedBySerialNumber (quellon); });

    return named;
}

std::optional<UnitSelection::Refusal> UnitSelection::refusal (const std::vector<FoundUnit>& found) const
{
    const auto named = candidates (found);

    // With several units allowed, one candidate is enough. Serial numbers that matched nothing do
    // not stop the run here; missingSerialNumbers tells them.
    if (scope() == RunScope::severalUnits)
    {
        if (! named.empty())
            return std::nullopt;

        return Refusal { ExitCode::noQuellon, options.serialNumbers.empty() ? "No Quellon found. Connect them by USB, switch them on, and run quellon-update again." : "No Quellon with the serial numbers given is connected (quellon-update --list shows them)." };
    }

    // An empty bus is told apart first, so that the next message can blame the device named and
    // not a missing connection.
    if (found.empty())
        return Refusal { ExitCode::noQuellon, "No Quellon found. Connect it by USB, switch it on, and run quellon-update again." };

    if (named.empty())
        return Refusal { ExitCode::noQuellon, "No Quellon at " + options.device + " (quellon-update --list shows where they are)." };

    if (named.size() > 1)
        return Refusal { ExitCode::severalQuellons, std::to_string (named.size()) + " Quellons are connected; nothing was changed. Choose the one to update with --device WHERE, or update them all with --all.", true };

    return std::nullopt;
}

// Keeps the order of the options: asked for A, B and C with only B chosen, it gives A and C. A
// number asked for twice and missing is listed twice.
std::vector<std::string> UnitSelection::missingSerialNumbers (const std::vector<FoundUnit>& chosen) const
{
    std::vector<std::string> missing;

    for (const auto& serialNumber : options.serialNumbers)
        if (std::none_of (chosen.begin(), chosen.end(), [&serialNumber] (const FoundUnit& unit)
                          { return unit.serialNumber == serialNumber; }))
            missing.push_back (serialNumber);

    return missing;
}
