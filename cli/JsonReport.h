#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/UpdateReport.h"

#include <iosfwd>
#include <optional>

/**
    Tells a program what happens: one JSON object per line on standard output,
    each with an "event" field. The field names are documented in the README and
    kept stable. A failure's message also goes to standard error, as plain text.
    Every event about the unit carries its "unit" object, as JsonBenchReport's do.
*/
class JsonReport : public UpdateReport
{
public:
    /** The action gives the result word of a run that went well ("updated", "listed"). */
    JsonReport (std::ostream& out, std::ostream& err, CommandLineOptions::Action action);

    void listed (const std::vector<FoundQuellon>& quellons) override;
    void waitingForQuellon (double seconds) override;
    void deviceFound (const FoundQuellon& quellon) override;
    void stepStarted (UpdateStep step) override;
    void progressChanged (const ProgrammingProgress& progress, double secondsLeft) override;
    void stopping() override;
    void finished (ExitCode code, const juce::String& message, double seconds) override;

    /** The name of each exit status in the result event, for a run doing action. */
    static juce::String resultName (ExitCode code, CommandLineOptions::Action action);

    /** One event as one line of JSON. Numbers keep at most three decimals: JUCE's own writer
        shows 9.3 as 9.300000000000001. */
    static juce::String toLine (juce::DynamicObject& object);

    /** The "unit" object every event about a unit carries, whether one unit is updated or
        several: location, path, serialNumber, accessible. */
    static juce::var unitObject (const FoundQuellon& unit);
    /** The "device" event, the same for --list, one unit and several: the unit's fields, flat,
        and its unit object. */
    static juce::DynamicObject::Ptr deviceEvent (const FoundQuellon& unit);

private:
    /** A new event object; fill in its fields, then emit it. */
    static juce::DynamicObject::Ptr event (const char* name);
    void emit (const juce::DynamicObject::Ptr& object);
    /** With the unit object once the unit is known. */
    juce::DynamicObject::Ptr unitEvent (const char* name) const;

    std::ostream& out;
    std::ostream& err;
    const CommandLineOptions::Action action;
    int lastPercent = -1;
    std::optional<FoundQuellon> unit; // the one being updated
};
