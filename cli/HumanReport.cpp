/*
 * Prints the course of a run for a person, in one of three ways settled at construction: lines
 * that stay, one line rewritten in place, or a redrawn block with a line per unit. Each event is
 * put into words and goes out through printLine, showLive or showUnit. These share liveLength for
 * the single line, and liveLines with linesDrawn for the block, so that lasting text never lands
 * in the middle of live text. stepStarted must come before a step's progress, because it resets
 * the tenth that progress is compared with. For several units, finished clears the block before it
 * prints the summary and figures.
 */
#include "cli/HumanReport.h"
#include "cli/RunFigures.h"
#include "words/BenchWords.h"
#include "words/RecordWords.h"
#include "words/ReportWords.h"
#include "words/WatchWords.h"
#include "words/WordTemplate.h"

#include "cli/FinishWords.h"
#include "core/UnitIdentity.h"

#include <algorithm>
#include <ostream>

namespace
{
constexpr int fullBarWidth = 24;
constexpr int shortestBar = 8;
constexpr CommandLineTiming::milliseconds redrawInterval { 100 }; // progress comes with every frame; ten redraws a second are enough to read

// A line count and "A" complete it: with 3 between them, the cursor goes up three lines.
const char* const cursorUp = "\x1b[";
// Returns to the first column, then clears from there to the end of the screen.
const char* const eraseBelow = "\r\x1b[J";

// Rounds before it splits, so the seconds never read 60: 119.6 becomes 120 and shows as 2:00.
// Hours are not split off: 3700 shows as 61:40.
juce::String minutesAndSeconds (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

/** A unit found, as a single run or a pipe shows it: how, where and, when it has one, its serial number. */
juce::String foundWords (const char* text, const FoundUnit& unit)
{
    WordTemplate::Values values;
    values.mode = unit.inBootloader ? ReportWords::inBootloader : ReportWords::runningFirmware;
    values.path = unit.path;
    values.serial = unit.serialNumber;
    return WordTemplate::fill (text, values);
}

/** Units updated and not, filled into words that name them {updated} and {notUpdated}. */
juce::String withCounts (const char* text, int updated, int notUpdated)
{
    // Other placeholders stay as they are, which lets figuresLine fill its own afterwards.
    return juce::String (text).replace ("{updated}", juce::String (updated)).replace ("{notUpdated}", juce::String (notUpdated));
}

juce::String secondsText (double seconds)
{
    return juce::String (seconds, 1) + " s";
}

// At a width of 24, a fraction of 0.99 fills 23 places, as 23.76 is cut down. With its brackets
// and final space the text is width + 3 long, which progressLine reckons with.
juce::String bar (double fraction, int width)
{
    // Rounded down: the bar is full only once every frame is written.
    const auto filled = juce::jlimit (0, width, (int) (fraction * width));
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled) + "] ";
}

/** Which parts of the progress line are shown, from the richest line to the barest. */
struct Layout
{
    bool label, frames, timeLeft;
    // With room for fewer places than this, the layout is passed over; with more, the bar grows up
    // to fullBarWidth.
    int narrowestBar; // 0: no bar
};

// Tried from the top until one fits. As the room shrinks, the frame count goes first, then the
// label; then the bar narrows to as few as 8 places and disappears, and the time left goes last.
constexpr Layout layouts[] = {
    { true, true, true, fullBarWidth },
    { true, false, true, fullBarWidth },
    { false, false, true, fullBarWidth },
    { false, false, true, shortestBar },
    { false, false, true, 0 },
    { false, false, false, 0 },
};
} // namespace

HumanReport::HumanReport (std::ostream& outStream, std::ostream& errStream, RunScope scopeOfRun, bool outIsTerminal, bool canRedrawLines, std::function<int()> terminalColumns)
    : out (outStream),
      err (errStream),
      scope (scopeOfRun),
      drawing (drawingFor (scopeOfRun, outIsTerminal, canRedrawLines)),
      columns (std::move (terminalColumns))
{
}

// One live line needs only a carriage return, so being a terminal is enough. A block of lines
// needs the cursor to move up; where it can't, several units get lines that stay.
HumanReport::Drawing HumanReport::drawingFor (RunScope scope, bool outIsTerminal, bool canRedrawLines)
{
    if (! outIsTerminal)
        return Drawing::linesThatStay;

    if (scope == RunScope::oneUnit)
        return Drawing::oneLiveLine;

    return canRedrawLines ? Drawing::liveLinePerUnit : Drawing::linesThatStay;
}

bool HumanReport::isSeveral() const
{
    return scope == RunScope::severalUnits;
}

//==============================================================================
juce::String HumanReport::describe (const FoundUnit& quellon)
{
    // Parts stand two spaces apart, and a location, serial number or product name that is empty is
    // left out together with its word.
    auto line = juce::String (quellon.inBootloader ? ReportWords::listedInBootloader : ReportWords::listedRunningFirmware) + "  " + quellon.path;

    if (! quellon.location.empty())
        line << "  " << ReportWords::listedAt << " " << quellon.location;

    if (! quellon.serialNumber.empty())
        line << "  " << ReportWords::listedSerial << " " << quellon.serialNumber;

    // bcdDevice: the firmware's (or the bootloader's) version.
    line << "  " << ReportWords::listedRelease << " " << UpdateReport::releaseText (quellon.releaseNumber);

    if (! quellon.productName.empty())
        line << "  \"" << quellon.productName << "\"";

    if (! quellon.canBeOpened)
        line << "  " << ReportWords::listedNoAccess;

    return line;
}

juce::String HumanReport::progressLine (const ProgrammingProgress& progress, double secondsLeft, int maxLength)
{
    // Held between 0 and 1, so that the percentage fits its three places and the bar its width.
    const auto fraction = juce::jlimit (0.0, 1.0, progress.fraction);
    // Cut down, not rounded: 0.999 still shows 99 %.
    const auto percent = juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + " %";
    const auto frames = juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " " + ReportWords::frames;
    // Negative seconds mean there is no estimate yet; the empty text then takes no room in any
    // layout.
    const auto timeLeft = secondsLeft >= 0.0 ? minutesAndSeconds (secondsLeft) + " " + ReportWords::timeLeft : juce::String();

    for (const auto& layout : layouts)
    {
        const auto before = layout.label ? UpdateReport::describe (UpdateStep::programming) + " " : juce::String();
        auto after = percent;

        if (layout.frames)
            after << "  " << frames;

        if (layout.timeLeft && timeLeft.isNotEmpty())
            after << "  " << timeLeft;

        const auto withoutBar = before.length() + after.length();
        // For example, with no estimate and a maxLength of 20, the fourth layout has 5 characters
        // of percentage and so 20 - 5 - 3 = 12 places for its bar. That is at least 8, so it is
        // used.
        const auto roomForBar = maxLength - withoutBar - 3; // its brackets and a space

        if (layout.narrowestBar == 0 && withoutBar <= maxLength)
            return before + after;

        if (layout.narrowestBar > 0 && roomForBar >= layout.narrowestBar)
            return before + bar (fraction, juce::jmin (roomForBar, fullBarWidth)) + after;
    }

    // Not even the padded percentage fits, so it loses its padding and is cut. maxLength can be
    // negative here, when a unit's prefix is longer than the terminal is wide.
    return percent.trimStart().substring (0, juce::jmax (0, maxLength));
}

// Returns a line when a new tenth is reached, else an empty string. The caller keeps lastTenth for
// each unit between calls.
juce::String HumanReport::tenthLine (const ProgrammingProgress& progress, int& lastTenth)
{
    const auto tenth = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 10.0);

    // Nothing is said at 0 %. Tenths that are jumped over get no line: 0.18 followed by 0.35
    // prints 10 % and then 30 %.
    if (tenth == lastTenth || tenth == 0)
        return {};

    lastTenth = tenth;
    return UpdateReport::describe (UpdateStep::programming) + ": " + juce::String (tenth * 10) + " % (" + juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " " + ReportWords::frames + ")";
}

juce::String HumanReport::label (const FoundUnit& unit)
{
    auto text = juce::String (UnitIdentity::placeOf (unit));

    if (! unit.serialNumber.empty())
        text << "  " << unit.serialNumber;

    return text;
}

juce::String HumanReport::resultWords (ExitCode code)
{
    switch (code)
    {
        case ExitCode::updated:
            // The exit code tells only whether the unit started, so an empty value of the matching
            // kind is enough to look up the words.
            return FinishWords::resultWords (FirmwareStarts::Started {});
        case ExitCode::programmedNotStarted:
            return FinishWords::resultWords (FirmwareStarts::NotStarted {});
        case ExitCode::busyWithAnotherUpdater:
            return ReportWords::busyResult;
        case ExitCode::noQuellon:
            return ReportWords::notFoundResult;
        case ExitCode::interrupted:
            return ReportWords::stoppedResult;
        case ExitCode::systemProblem:
            return ReportWords::systemProblemResult;
        case ExitCode::updateFailed:
        case ExitCode::usage:
        case ExitCode::severalQuellons:
        case ExitCode::recordIncomplete: // a run's status, never a unit's
            break;
    }

    return ReportWords::failedResult;
}

juce::String HumanReport::aloneAdvice (const UnitOutcome& outcome)
{
    // A unit programmed but not started needs switching off and on, not another update; where
    // several bootloaders could be it, its place tells none of them apart.
    if (outcome.code == ExitCode::programmedNotStarted || outcome.code == ExitCode::severalQuellons)
        return {};

    WordTemplate::Values values;
    values.where = UnitIdentity::placeOf (outcome.unit);
    // Starts with a space because summary appends it directly to the outcome's message.
    return " " + WordTemplate::fill (ReportWords::aloneAdvice, values);
}

juce::String HumanReport::summary (const std::vector<UnitOutcome>& outcomes)
{
    // The least width of the first column, which grows to the longest label so that the columns
    // line up.
    int widest = 4;

    for (const auto& outcome : outcomes)
        widest = juce::jmax (widest, label (outcome.unit).length());

    juce::String text;
    text << juce::String (ReportWords::unitColumn).paddedRight (' ', widest) << "  " << juce::String (ReportWords::resultColumn).paddedRight (' ', 16) << "  "
         << ReportWords::secondsColumn << "\n";

    for (const auto& outcome : outcomes)
        text << label (outcome.unit).paddedRight (' ', widest) << "  " << resultWords (outcome.code).paddedRight (' ', 16) << "  "
             << juce::String (outcome.seconds, 1).paddedLeft (' ', 7) << "\n";

    // A second pass keeps the table unbroken: the messages follow below it, for each unit whose
    // code is not updated.
    for (const auto& outcome : outcomes)
        if (outcome.code != ExitCode::updated)
            text << "\n"
                 << label (outcome.unit) << ": " << outcome.message << aloneAdvice (outcome) << "\n";

    return text;
}

//==============================================================================
int HumanReport::room() const
{
    // One column is left free, since a full line can wrap on some terminals and eraseLiveLines
    // would then go up too few lines. The width is asked for each time, so a resized terminal is
    // followed; at least 1 remains whatever columns returns.
    return juce::jmax (1, columns() - 1);
}

void HumanReport::printLine (std::ostream& stream, const juce::String& text)
{
    if (drawing == Drawing::liveLinePerUnit)
    {
        // The block makes way, the line takes its place, and the block is drawn again below it.
        eraseLiveLines();
        // stream may be err, so the erasing has to reach the terminal before the line is written.
        out << std::flush;
        stream << text << std::endl;
        redraw();
        return;
    }

    // An open live line is ended and stays as it was last drawn. Resetting the length keeps the
    // next showLive from padding for text that is no longer on its line.
    if (liveLength > 0)
    {
        out << '\n';
        liveLength = 0;
    }

    stream << text << std::endl;
}

void HumanReport::showLive (const juce::String& text)
{
    if (drawing != Drawing::oneLiveLine)
    {
        printLine (out, text);
        return;
    }

    // Back to the start of the line; spaces wipe what a longer line left behind.
    const auto width = room();
    const auto shown = text.substring (0, width);
    const auto length = shown.length();
    // If 30 characters were shown and 22 replace them, 8 spaces follow. The old length is capped
    // at the present width, so that the padding does not wrap once the terminal has been made
    // narrower.
    out << '\r' << shown << juce::String::repeatedString (" ", juce::jmax (0, juce::jmin (liveLength, width) - length)) << std::flush;
    // At least 1 even for an empty text, because printLine takes 0 to mean that no live line is
    // open.
    liveLength = juce::jmax (1, length);
}

// Expects the cursor where redraw leaves it, at the start of the line below the block. Output that
// bypasses printLine while the block is shown would upset the count.
void HumanReport::eraseLiveLines()
{
    // With nothing drawn, no sequence may be sent: terminals take a count of 0 as 1 and would wipe
    // the line above.
    if (linesDrawn > 0)
        out << cursorUp << linesDrawn << "A" << eraseBelow;

    linesDrawn = 0;
}

void HumanReport::redraw()
{
    eraseLiveLines();
    const auto width = room();

    // Each text is cut to a single screen line, since linesDrawn counts one line per unit.
    for (const auto& line : liveLines)
        out << line.text.substring (0, width) << '\n';

    out << std::flush;
    linesDrawn = (int) liveLines.size();
    lastDraw = CommandLineTiming::now();
}

// With a block of live lines this only stores the text; the caller decides when to redraw.
// Otherwise the line is printed at once.
void HumanReport::showUnit (const FoundUnit& unit, const juce::String& text)
{
    if (drawing != Drawing::liveLinePerUnit)
    {
        out << label (unit) << ": " << text << std::endl;
        return;
    }

    // The place identifies the line: a known place has its text replaced, a new one is added at
    // the bottom.
    const auto key = juce::String (UnitIdentity::placeOf (unit));

    for (auto& line : liveLines)
    {
        if (line.key == key)
        {
            line.text = text;
            return;
        }
    }

    liveLines.push_back ({ key, text });
}

//==============================================================================
void HumanReport::listed (const std::vector<FoundUnit>& quellons)
{
    for (const auto& quellon : quellons)
        printLine (out, describe (quellon));
}

void HumanReport::waitingForQuellon (double seconds)
{
    WordTemplate::Values values;
    values.seconds = juce::String (seconds, 0);
    printLine (out, WordTemplate::fill (ReportWords::waiting, values));
}

void HumanReport::watching()
{
    printLine (out, WatchWords::watching);
}

void HumanReport::unitStarted (const FoundUnit& unit)
{
    if (! isSeveral())
    {
        printLine (out, foundWords (ReportWords::found, unit) + (! unit.serialNumber.empty() ? foundWords (ReportWords::foundSerial, unit) : juce::String()));
        return;
    }

    if (drawing != Drawing::liveLinePerUnit)
    {
        showUnit (unit, foundWords (ReportWords::foundOfSeveral, unit));
        return;
    }

    showUnit (unit, label (unit) + "  " + (unit.inBootloader ? ReportWords::inBootloader : ReportWords::runningFirmware));
    redraw();
}

void HumanReport::stepStarted (const FoundUnit& unit, UpdateStep step)
{
    // Forgets the tenth last printed for this place, so that an earlier attempt there cannot
    // silence a line of this one.
    lastTenths[UnitIdentity::placeOf (unit)] = -1;

    if (! isSeveral())
    {
        if (drawing == Drawing::oneLiveLine)
            showLive (UpdateReport::describe (step) + "...");
        else
            printLine (out, UpdateReport::describe (step));

        return;
    }

    if (drawing != Drawing::liveLinePerUnit)
    {
        showUnit (unit, UpdateReport::describe (step));
        return;
    }

    showUnit (unit, label (unit) + "  " + UpdateReport::describe (step) + "...");
    redraw();
}

void HumanReport::progressChanged (const FoundUnit& unit, const ProgrammingProgress& progress, double secondsLeft)
{
    if (drawing == Drawing::oneLiveLine)
    {
        showLive (progressLine (progress, secondsLeft, room()));
        return;
    }

    if (drawing == Drawing::liveLinePerUnit)
    {
        const auto prefix = label (unit) + "  ";
        // The prefix takes its share of the width first, so that progressLine picks a layout for
        // what remains.
        showUnit (unit, prefix + progressLine (progress, secondsLeft, room() - prefix.length()));

        // The text is stored with each call but drawn at most every 100 ms. The last frame is
        // drawn regardless, or the line could stop short of 100 %. A redraw for one unit shows the
        // latest text of the others too.
        if (CommandLineTiming::now() - lastDraw >= redrawInterval || progress.framesConfirmed == progress.framesTotal)
            redraw();

        return;
    }

    const auto line = tenthLine (progress, lastTenths[UnitIdentity::placeOf (unit)]);

    if (line.isEmpty())
        return;

    if (isSeveral())
        showUnit (unit, line);
    else
        printLine (out, line);
}

void HumanReport::unitEnded (const UnitOutcome& outcome, const UnitTally& tally)
{
    if (! isSeveral())
        return; // the closing message says it all

    const auto key = juce::String (UnitIdentity::placeOf (outcome.unit));
    // Removed before printLine redraws the block, or the unit would appear both as ended and as
    // still at work. Without a block the list is empty and this does nothing.
    liveLines.erase (std::remove_if (liveLines.begin(), liveLines.end(), [&key] (const LiveLine& line)
                                     { return line.key == key; }),
                     liveLines.end());

    const auto line = juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + label (outcome.unit) + "  "
                      + resultWords (outcome.code) + "  " + secondsText (outcome.seconds) + "  " + withCounts (ReportWords::tally, tally.updated, tally.notUpdated);

    // What happened and what to do, said at once: under --watch the summary comes only at Ctrl-C.
    printLine (out, outcome.code == ExitCode::updated ? line : line + "  " + outcome.message);
}

// Goes to err through printLine, which keeps it clear of live text on the terminal.
void HumanReport::recordNotKept (const FoundUnit& unit, const juce::String& file, const juce::String& reason)
{
    WordTemplate::Values values;
    values.where = label (unit);
    values.file = file;
    values.reason = reason;
    printLine (err, WordTemplate::fill (RecordWords::notKept, values));
}

void HumanReport::stopping (const std::vector<FoundUnit>&)
{
    printLine (err, isSeveral() ? ReportWords::stoppingSeveral : ReportWords::stopping);
}

juce::String HumanReport::figuresLine (const RunFigures& figures)
{
    const auto rounded = [] (double value, int decimals)
    { return juce::String (value, decimals); };

    // withCounts fills in the two counts first and leaves the other placeholders for the calls
    // after it. The rate is rounded to whole units: 11.6 an hour reads 12.
    return withCounts (BenchWords::figures, figures.updated, figures.notUpdated)
        .replace ("{median}", rounded (figures.medianSeconds, 1))
        .replace ("{perHour}", juce::String (juce::roundToInt (figures.unitsPerHour)));
}

void HumanReport::finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds)
{
    if (isSeveral())
    {
        // Emptied as well as erased from the screen, or the redraw after the closing message would
        // bring the lines back below the summary.
        liveLines.clear();
        eraseLiveLines();

        if (! outcomes.empty())
            out << "\n"
                << summary (outcomes) << "\n"
                << figuresLine (RunFigures::of (outcomes, seconds)) << "\n"
                << std::flush;
    }

    printFinalMessage (code, message);

    // One unit seen back in its firmware: a line of its own, after the line scripts look for.
    if (! isSeveral() && code == ExitCode::updated && outcomes.size() == 1 && outcomes.front().start.has_value())
        if (const auto back = FinishWords::backInFirmware (*outcomes.front().start); back.isNotEmpty())
            printLine (out, back);
}

// Only a fully successful run has its last word on out. Any other code, recordIncomplete included,
// sends it to err with the program's name in front; an empty message prints nothing.
void HumanReport::printFinalMessage (ExitCode code, const juce::String& message)
{
    if (message.isEmpty())
        return;

    if (code == ExitCode::updated)
        printLine (out, message);
    else
        printLine (err, "quellon-update: " + message);
}
