#pragma once

#include "cli/BenchReport.h"

#include <iosfwd>
#include <map>

/**
    Tells a program how several Quellons are being updated: the events of JsonReport, in the
    same shape (each with its "unit" object, JsonReport::unitObject), a "unitResult" event as
    each unit ends, and a "result" event that closes the run with one entry per unit.
*/
class JsonBenchReport : public BenchReport
{
public:
    JsonBenchReport (std::ostream& out, std::ostream& err);

    void waitingForQuellon (double seconds) override;
    void watching() override;
    void unitStarted (const FoundQuellon& unit) override;
    void stepStarted (const FoundQuellon& unit, UpdateStep step) override;
    void progressChanged (const FoundQuellon& unit, const ProgrammingProgress& progress, double secondsLeft) override;
    void unitEnded (const UnitOutcome& outcome, const UnitTally& tally) override;
    void stopping() override;
    void finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds) override;

private:
    static juce::DynamicObject::Ptr event (const char* name, const FoundQuellon* unit = nullptr);
    static juce::var outcomeObject (const UnitOutcome& outcome);
    void emit (const juce::DynamicObject::Ptr& object);

    std::ostream& out;
    std::ostream& err;
    std::map<juce::String, int> lastPercents; // by unit
};
