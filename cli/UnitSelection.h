#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/ExitCode.h"
#include "cli/UpdateReport.h"
#include "engine/UnitScanner.h"

#include <optional>
#include <string>
#include <vector>

/**
    Which Quellons a run updates. With no option, exactly the one connected, or none at all:
    several connected is a question only the owner can answer. --device: the one at that path or
    port. --serial: the units with those serial numbers. --all: every one. --watch: each as it is
    plugged in (UnitWatch remembers them).
*/
class UnitSelection
{
public:
    explicit UnitSelection (const CommandLineOptions& options);

    /** --all, --serial and --watch may update several units; the report then names them. */
    RunScope scope() const;

    /** The units found that the options name; with no option, every one found. */
    std::vector<FoundUnit> candidates (const std::vector<FoundUnit>& found) const;

    /** Why nothing among found is to be updated. */
    struct Refusal
    {
        ExitCode code;
        std::string message;
        bool listsFound = false; // the owner is shown what was found, to choose from
    };

    /** Nothing when the candidates among found are the units to update. */
    std::optional<Refusal> refusal (const std::vector<FoundUnit>& found) const;

    /** Serial numbers asked for that none of chosen has: units that were not updated. */
    std::vector<std::string> missingSerialNumbers (const std::vector<FoundUnit>& chosen) const;

private:
    bool isNamedByDevice (const FoundUnit& quellon) const;
    bool isNamedBySerialNumber (const FoundUnit& quellon) const;

    const CommandLineOptions& options;
};
