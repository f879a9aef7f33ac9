#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/UpdateReport.h"
#include <juce_core/juce_core.h>

#include <iosfwd>
#include <map>

/**
    Tells a program what happens: one JSON object per line on standard output, each with an
    "event" field, in one shape whether one unit is updated or several. Every event about a
    unit carries its "unit" object, and only there are the unit's own fields. The field names
    are documented in the README and the manual page, and kept stable. A failure's message also goes to standard error, as plain text.

    Several units add a "unitResult" event as each unit ends, and the "result" event that
    closes the run has one entry per unit.
*/
class JsonReport : public UpdateReport
{
public:
    /** The action gives the result word of a run that went well ("updated", "listed"). */
    JsonReport (std::ostream& out, std::ostream& err, CommandLineOptions::Action action, RunScope scope);

    void listed (const std::vector<FoundUnit>& quellons) override;
    void waitingForQuellon (double seconds) override;
    void watching() override;
    void unitStarted (const FoundUnit& unit) override;
    void stepStarted (const FoundUnit& unit, UpdateStep step) override;
    void progressChanged (const FoundUnit& unit, const ProgrammingProgress& progress, double secondsLeft) override;
    void unitEnded (const UnitOutcome& outcome, const UnitTally& tally) override;
    void recordNotKept (const FoundUnit& unit, const juce::String& file, const juce::String& reason) override;
    void stopping (const std::vector<FoundUnit>& unitsAtWork) override;
    void finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds) override;

    /** The name of each exit status in the result event, for a run doing action. */
    static juce::String resultName (ExitCode code, CommandLineOptions::Action action);

    /** One event as one line of JSON. Numbers keep at most three decimals: JUCE's own writer
        shows 9.3 as 9.300000000000001. */
    static juce::String toLine (juce::DynamicObject& object);

    /** The "unit" object every event about a unit carries, whether one unit is updated or
        several: location, path, serialNumber, accessible. */
    static juce::var unitObject (const FoundUnit& unit);
    /** The "device" event, the same for --list, one unit and several: the unit object, and
        the unit's mode, release number and product. */
    static juce::DynamicObject::Ptr deviceEvent (const FoundUnit& unit);

private:
    /** A new event object, with the unit object when there is a unit; fill in its fields, then emit it. */
    static juce::DynamicObject::Ptr event (const char* name, const FoundUnit* unit = nullptr);
    /** A unit's end, in its unitResult event and in its entry of the result's units: the unit
        object, its result, and the fields of its record. */
    void setOutcomeFields (juce::DynamicObject& object, const UnitOutcome& outcome) const;
    void emit (const juce::DynamicObject::Ptr& object);

    std::ostream& out;
    std::ostream& err;
    const CommandLineOptions::Action action;
    const RunScope scope;
    std::map<juce::String, int> lastPercents; // by unit
};
