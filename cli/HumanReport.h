#pragma once

#include "cli/CommandLineTiming.h"
#include "cli/UpdateReport.h"
#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>
#include <map>

/**
    Tells a person what happens. Errors go to standard error.

    One unit: no prefix. On a terminal the progress is one line, redrawn in place; into a pipe
    or a log it is one line per step and one every 10 %.

    Several units: on a terminal that can redraw, each unit at work has a line of its own,
    redrawn in place below the lines of the units that have ended; into a pipe or a log, each
    line is one step of one unit or one 10 % of its programming, prefixed with the unit. A
    summary table closes the run.
*/
class HumanReport : public UpdateReport
{
public:
    /** outIsTerminal: out is a terminal. canRedrawLines: it can also move its cursor up, as
        several live lines need. terminalColumns tells its width whenever a line is redrawn. */
    HumanReport (std::ostream& out, std::ostream& err, RunScope scope, bool outIsTerminal, bool canRedrawLines, std::function<int()> terminalColumns);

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

    /** One line of --list. */
    static juce::String describe (const FoundUnit& quellon);
    /** "Programming [#####...]  42 %  5622/13386 frames  0:08 left", shorter parts or fewer of
        them as the room narrows, never more than maxLength characters. */
    static juce::String progressLine (const ProgrammingProgress& progress, double secondsLeft, int maxLength);
    /** Into a pipe: "Programming: 40 % (5355/13386 frames)" once per tenth; empty when
        lastTenth is still the tenth reached (it is updated). */
    static juce::String tenthLine (const ProgrammingProgress& progress, int& lastTenth);

    /** "1-3  QSIM1002": where the unit is and, when it has one, its serial number. */
    static juce::String label (const FoundUnit& unit);
    /** A unit's result in a word or two, as the summary shows it. */
    static juce::String resultWords (ExitCode code);
    /** The summary: a table of units, then for each one not updated what to do. */
    static juce::String summary (const std::vector<UnitOutcome>& outcomes);
    /** Units updated and not, the median time a unit took, units an hour. */
    static juce::String figuresLine (const struct RunFigures& figures);

private:
    struct LiveLine
    {
        juce::String key, text;
    };

    /** How progress is drawn: lines that stay (a pipe, a log), or lines redrawn in place. */
    enum class Drawing
    {
        linesThatStay,
        oneLiveLine, // one unit, on a terminal
        liveLinePerUnit // several units, on a terminal that can move its cursor up
    };

    static Drawing drawingFor (RunScope scope, bool outIsTerminal, bool canRedrawLines);
    /** After a unit's words in the summary: how to update it alone, where that is what it needs. */
    static juce::String aloneAdvice (const UnitOutcome& outcome);

    bool isSeveral() const;
    /** A line that stays: above the live line or lines on a terminal. */
    void printLine (std::ostream& stream, const juce::String& text);
    /** One unit: on a terminal, replaces the line being redrawn; otherwise prints a line. */
    void showLive (const juce::String& text);
    /** Several units: the unit's line (on a terminal) or a line of its own (into a pipe). */
    void showUnit (const FoundUnit& unit, const juce::String& text);
    void redraw();
    void eraseLiveLines();
    /** The longest line that can be redrawn: one column short of the width, so that the
        cursor never reaches the margin and the terminal never wraps. */
    int room() const;
    void printFinalMessage (ExitCode code, const juce::String& message);

    std::ostream& out;
    std::ostream& err;
    const RunScope scope;
    const Drawing drawing;
    const std::function<int()> columns;
    int liveLength = 0; // one unit: characters of the line being redrawn; 0: none
    std::vector<LiveLine> liveLines; // several units: in the order they started
    int linesDrawn = 0;
    CommandLineTiming::Time lastDraw;
    std::map<juce::String, int> lastTenths; // by unit, into a pipe
};
