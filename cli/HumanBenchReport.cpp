/*
 * Shows the progress of several units at once as text for a person. On a terminal it keeps a block
 * of live lines, one per unit, at the bottom of the output and redraws it in place; lasting
 * messages are printed above it. Elsewhere each event becomes a plain line of its own. Both ways
 * know a unit by its place, and linesDrawn must match the rows really on screen, or erasing would
 * hit the wrong ones.
 */
#include "cli/HumanBenchReport.h"

#include "cli/CommandLineTiming.h"
#include "cli/HumanReport.h"
#include "device/UnitIdentity.h"

#include <ostream>

using CommandLineTiming::nowMs;

namespace
{
constexpr double redrawIntervalMs = 100.0; // progress comes with every frame; ten redraws a second are enough to read

const char* const cursorUp = "\x1b[";
// Back to the first column, then clear from the cursor to the end of the screen.
const char* const eraseBelow = "\r\x1b[J";

juce::String secondsText (double seconds)
{
    return juce::String (seconds, 1) + " s";
}
} // namespace

HumanBenchReport::HumanBenchReport (std::ostream& outStream, std::ostream& errStream, bool liveLinesOnTerminal, std::function<int()> terminalColumns)
    : out (outStream),
      err (errStream),
      live (liveLinesOnTerminal),
      columns (std::move (terminalColumns))
{
}

juce::String HumanBenchReport::label (const FoundQuellon& unit)
{
    auto text = UnitIdentity::placeOf (unit);

    if (unit.serialNumber.isNotEmpty())
        text << "  " << unit.serialNumber;

    return text;
}

// The wording has to fit the 16 characters summary() gives the result column; "busy, untouched"
// takes 15.
juce::String HumanBenchReport::resultWords (ExitCode code)
{
    switch (code)
    {
        case ExitCode::updated:
            return "updated";
        case ExitCode::busyWithAnotherUpdater:
            return "busy, untouched";
        case ExitCode::noQuellon:
            return "not found";
        case ExitCode::interrupted:
            return "stopped";
        case ExitCode::updateFailed:
        case ExitCode::usage:
        case ExitCode::severalQuellons:
            break;
    }

    return "FAILED";
}

juce::String HumanBenchReport::summary (const std::vector<UnitOutcome>& outcomes)
{
    // The width of the heading "Unit", so the column never gets narrower than its title.
    int widest = 4;

    for (const auto& outcome : outcomes)
        widest = juce::jmax (widest, label (outcome.unit).length());

    juce::String text;
    text << juce::String ("Unit").paddedRight (' ', widest) << "  " << juce::String ("Result").paddedRight (' ', 16) << "  Seconds\n";

    // Seconds are right-aligned under their 7-letter heading: 8.4 is printed after four spaces.
    for (const auto& outcome : outcomes)
        text << label (outcome.unit).paddedRight (' ', widest) << "  " << resultWords (outcome.code).paddedRight (' ', 16) << "  "
             << juce::String (outcome.seconds, 1).paddedLeft (' ', 7) << "\n";

    // Units that were not updated are explained below the table, where long messages cannot break
    // its columns.
    for (const auto& outcome : outcomes)
        if (outcome.code != ExitCode::updated)
            text << "\n"
                 << label (outcome.unit) << ": " << outcome.message << " To update this unit alone: quellon-update --device "
                 << UnitIdentity::placeOf (outcome.unit) << "\n";

    return text;
}

int HumanBenchReport::room() const
{
    // One column short of the width, so that the cursor never reaches the margin and the terminal never wraps.
    return juce::jmax (1, columns() - 1);
}

void HumanBenchReport::eraseLiveLines()
{
    // The cursor rests on the row below the block, so going up linesDrawn rows reaches its first
    // line. Zero must be skipped, because terminals take a count of 0 as 1 and would erase the row
    // above.
    if (linesDrawn > 0)
        out << cursorUp << linesDrawn << "A" << eraseBelow;

    linesDrawn = 0;
}

void HumanBenchReport::redraw()
{
    // Erasing comes first, as it needs the count of the previous drawing, which may differ from
    // the number of lines now held.
    eraseLiveLines();
    const auto width = room();

    for (const auto& line : liveLines)
        out << line.text.substring (0, width) << '\n';

    out << std::flush;
    linesDrawn = (int) liveLines.size();
    lastDrawMs = nowMs();
}

void HumanBenchReport::printLine (std::ostream& stream, const juce::String& text)
{
    if (! live)
    {
        stream << text << std::endl;
        return;
    }

    eraseLiveLines();
    // The stream may be err, which has its own buffer: without this flush the text could reach the
    // terminal before the erasing does.
    out << std::flush;
    stream << text << std::endl;
    redraw();
}

// On a terminal this only stores the text, and the caller decides when to redraw; otherwise it
// prints at once and adds the label itself. Live texts must therefore bring their own label.
void HumanBenchReport::showUnit (const FoundQuellon& unit, const juce::String& text)
{
    if (! live)
    {
        out << label (unit) << ": " << text << std::endl;
        return;
    }

    const auto key = UnitIdentity::placeOf (unit);

    for (auto& line : liveLines)
    {
        if (line.key == key)
        {
            line.text = text;
            return;
        }
    }

    // A new unit goes to the end, so lines keep the order in which the units first appeared.
    liveLines.push_back ({ key, text });
}

void HumanBenchReport::waitingForQuellon (double seconds)
{
    printLine (out, "Waiting up to " + juce::String (seconds, 0) + " s for a Quellon to be connected...");
}

void HumanBenchReport::watching()
{
    printLine (out, "Watching for Quellons: each one plugged in is updated once. Ctrl-C ends.");
}

void HumanBenchReport::unitStarted (const FoundQuellon& unit)
{
    const auto mode = unit.inBootloader ? "in its bootloader" : "running its firmware";

    if (live)
    {
        showUnit (unit, label (unit) + "  " + mode);
        redraw();
    }
    else
    {
        showUnit (unit, juce::String ("found ") + mode + " at " + unit.path);
    }
}

void HumanBenchReport::stepStarted (const FoundQuellon& unit, UpdateStep step)
{
    // Forgets the tenth reached in an earlier step or by an earlier unit at this place, so that
    // progress is announced from the start again.
    lastTenths[UnitIdentity::placeOf (unit)] = -1;

    if (! live)
    {
        showUnit (unit, UpdateReport::describe (step));
        return;
    }

    showUnit (unit, label (unit) + "  " + UpdateReport::describe (step) + "...");
    redraw();
}

void HumanBenchReport::progressChanged (const FoundQuellon& unit, const ProgrammingProgress& progress, double secondsLeft)
{
    if (live)
    {
        const auto prefix = label (unit) + "  ";
        // The prefix uses up part of the row: with 80 columns and a 20-character prefix, 59 remain
        // for the progress.
        showUnit (unit, prefix + HumanReport::progressLine (progress, secondsLeft, room() - prefix.length()));

        // The text is stored for every event but drawn at most every 100 ms. The last frame is
        // always drawn, or the line could stay just short of complete.
        if (nowMs() - lastDrawMs >= redrawIntervalMs || progress.framesConfirmed == progress.framesTotal)
            redraw();

        return;
    }

    // An empty line means there is nothing new to announce, which keeps a log from getting one
    // line per frame.
    if (const auto line = HumanReport::tenthLine (progress, lastTenths[UnitIdentity::placeOf (unit)]); line.isNotEmpty())
        showUnit (unit, line);
}

void HumanBenchReport::unitEnded (const UnitOutcome& outcome, const UnitTally& tally)
{
    const auto key = UnitIdentity::placeOf (outcome.unit);
    // The unit's live line goes before printLine() redraws the block, so the unit is not shown
    // both as ended and as still in progress.
    liveLines.erase (std::remove_if (liveLines.begin(), liveLines.end(), [&key] (const LiveLine& line)
                                     { return line.key == key; }),
                     liveLines.end());

    // Gives for example "14:03:27", the label, then "updated  41.2 s  (3 updated, 0 not)".
    const auto line = juce::Time::getCurrentTime().toString (false, true, true, true) + "  " + label (outcome.unit) + "  "
                      + resultWords (outcome.code) + "  " + secondsText (outcome.seconds) + "  (" + juce::String (tally.updated)
                      + " updated, " + juce::String (tally.notUpdated) + " not)";

    // What happened and what to do, said at once: under --watch the summary comes only at Ctrl-C.
    printLine (out, outcome.code == ExitCode::updated ? line : line + "  " + outcome.message);
}

void HumanBenchReport::stopping()
{
    printLine (err, "Stopping each update once its Quellon has answered the command on its way (Ctrl-C again to stop at once)...");
}

void HumanBenchReport::finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double)
{
    // Emptying the list does not touch the screen; the erase after it still knows from linesDrawn
    // how many rows to remove.
    liveLines.clear();
    eraseLiveLines();

    if (! outcomes.empty())
        out << "\n"
            << summary (outcomes) << std::flush;

    if (message.isEmpty())
        return;

    // Only success goes to standard output; other endings go to standard error, so a redirected
    // summary does not hide them.
    if (code == ExitCode::updated)
        out << message << std::endl;
    else
        err << "quellon-update: " << message << std::endl;
}
