#pragma once

#include "cli/UpdateReport.h"

#include <functional>
#include <iosfwd>

/**
    Tells a person what happens. On a terminal the progress is one line, redrawn
    in place; into a pipe or a log it is one line per step and one every 10 %.
    Errors go to standard error.
*/
class HumanReport : public UpdateReport
{
public:
    /** terminalColumns tells the terminal's width whenever a line is redrawn. */
    HumanReport (std::ostream& out, std::ostream& err, bool outIsTerminal, std::function<int()> terminalColumns);

    void listed (const std::vector<FoundQuellon>& quellons) override;
    void waitingForQuellon (double seconds) override;
    void deviceFound (const FoundQuellon& quellon) override;
    void stepStarted (UpdateStep step) override;
    void progressChanged (const ProgrammingProgress& progress, double secondsLeft) override;
    void stopping() override;
    void finished (ExitCode code, const juce::String& message, double seconds) override;

    /** One line of --list. */
    static juce::String describe (const FoundQuellon& quellon);
    /** "Programming [#####...]  42 %  5622/13386 frames  0:08 left", shorter parts or fewer of
        them as the room narrows, never more than maxLength characters. */
    static juce::String progressLine (const ProgrammingProgress& progress, double secondsLeft, int maxLength);
    /** Into a pipe: "Programming: 40 % (5355/13386 frames)" once per tenth, one unit or several;
        empty when lastTenth is still the tenth reached (it is updated). */
    static juce::String tenthLine (const ProgrammingProgress& progress, int& lastTenth);

private:
    /** On a terminal, replaces the line being redrawn; otherwise prints a line. */
    void showLive (const juce::String& text);
    /** The longest line that can be redrawn: one column short of the width, so that the
        cursor never reaches the margin and the terminal never wraps. */
    int liveRoom() const;
    void printLine (std::ostream& stream, const juce::String& text);

    std::ostream& out;
    std::ostream& err;
    const bool terminal;
    const std::function<int()> columns;
    int liveLength = 0; // characters of the line being redrawn; 0: none
    int lastTenth = -1;
};
