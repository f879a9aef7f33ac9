#pragma once

#include "cli/BenchReport.h"

#include <functional>
#include <iosfwd>
#include <map>

/**
    Tells a person how several Quellons are being updated. On a terminal each unit at work
    has a line of its own, redrawn in place below the lines of the units that have ended;
    into a pipe or a log, each line is one step of one unit or one 10 % of its programming,
    prefixed with the unit. A summary table closes the run.
*/
class HumanBenchReport : public BenchReport
{
public:
    /** liveLines: out is a terminal that can move its cursor up and redraw. */
    HumanBenchReport (std::ostream& out, std::ostream& err, bool liveLines, std::function<int()> terminalColumns);

    void waitingForQuellon (double seconds) override;
    void watching() override;
    void unitStarted (const FoundQuellon& unit) override;
    void stepStarted (const FoundQuellon& unit, UpdateStep step) override;
    void progressChanged (const FoundQuellon& unit, const ProgrammingProgress& progress, double secondsLeft) override;
    void unitEnded (const UnitOutcome& outcome, const UnitTally& tally) override;
    void stopping() override;
    void finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds) override;

    /** "1-3  QSIM1002": where the unit is and, when it has one, its serial number. */
    static juce::String label (const FoundQuellon& unit);
    /** A unit's result in a word or two, as the summary shows it. */
    static juce::String resultWords (ExitCode code);
    /** The summary: a table of units, then for each one not updated what to do. */
    static juce::String summary (const std::vector<UnitOutcome>& outcomes);

private:
    struct LiveLine
    {
        juce::String key, text;
    };

    /** The unit's line (on a terminal) or a line of its own (into a pipe). */
    void showUnit (const FoundQuellon& unit, const juce::String& text);
    /** A line that stays: above the live lines on a terminal. */
    void printLine (std::ostream& stream, const juce::String& text);
    void redraw();
    void eraseLiveLines();
    int room() const;

    std::ostream& out;
    std::ostream& err;
    const bool live;
    const std::function<int()> columns;
    std::vector<LiveLine> liveLines; // in the order the units started
    int linesDrawn = 0;
    double lastDrawMs = 0.0;
    std::map<juce::String, int> lastTenths; // by unit, into a pipe
};
