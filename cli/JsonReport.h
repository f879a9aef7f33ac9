#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/UpdateReport.h"

#include <iosfwd>

/**
    Tells a program what happens: one JSON object per line on standard output,
    each with an "event" field. The field names are documented in the README and
    kept stable. A failure's message also goes to standard error, as plain text.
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

private:
    /** A new event object; fill in its fields, then emit it. */
    static juce::DynamicObject::Ptr event (const char* name);
    void emit (const juce::DynamicObject::Ptr& object);
    static juce::DynamicObject::Ptr describe (const FoundQuellon& quellon);

    std::ostream& out;
    std::ostream& err;
    const CommandLineOptions::Action action;
    int lastPercent = -1;
};
