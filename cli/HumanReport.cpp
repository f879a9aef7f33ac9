#include "cli/HumanReport.h"

#include <ostream>

namespace
{
constexpr int fullBarWidth = 24;
constexpr int shortestBar = 8;

juce::String minutesAndSeconds (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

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
    int narrowestBar; // 0: no bar
};

constexpr Layout layouts[] = {
    { true, true, true, fullBarWidth },
    { true, false, true, fullBarWidth },
    { false, false, true, fullBarWidth },
    { false, false, true, shortestBar },
    { false, false, true, 0 },
    { false, false, false, 0 },
};
} // namespace

HumanReport::HumanReport (std::ostream& outStream, std::ostream& errStream, bool outIsTerminal, std::function<int()> terminalColumns)
    : out (outStream),
      err (errStream),
      terminal (outIsTerminal),
      columns (std::move (terminalColumns))
{
}

juce::String HumanReport::describe (const FoundQuellon& quellon)
{
    auto line = juce::String (quellon.inBootloader ? "bootloader " : "application") + "  " + quellon.path;

    if (quellon.location.isNotEmpty())
        line << "  at " << quellon.location;

    if (quellon.serialNumber.isNotEmpty())
        line << "  serial " << quellon.serialNumber;

    // bcdDevice: the firmware's (or the bootloader's) version, major in the high byte.
    line << "  release " << juce::String::toHexString (quellon.releaseNumber >> 8) << "." << juce::String::toHexString (quellon.releaseNumber & 0xff).paddedLeft ('0', 2);

    if (quellon.productName.isNotEmpty())
        line << "  \"" << quellon.productName << "\"";

    if (! quellon.canBeOpened)
        line << "  (no access)";

    return line;
}

juce::String HumanReport::progressLine (const ProgrammingProgress& progress, double secondsLeft, int maxLength)
{
    const auto fraction = juce::jlimit (0.0, 1.0, progress.fraction);
    const auto percent = juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + " %";
    const auto frames = juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " frames";
    const auto timeLeft = secondsLeft >= 0.0 ? minutesAndSeconds (secondsLeft) + " left" : juce::String();

    for (const auto& layout : layouts)
    {
        const auto before = layout.label ? UpdateReport::describe (UpdateStep::programming) + " " : juce::String();
        auto after = percent;

        if (layout.frames)
            after << "  " << frames;

        if (layout.timeLeft && timeLeft.isNotEmpty())
            after << "  " << timeLeft;

        const auto withoutBar = before.length() + after.length();
        const auto roomForBar = maxLength - withoutBar - 3; // its brackets and a space

        if (layout.narrowestBar == 0 && withoutBar <= maxLength)
            return before + after;

        if (layout.narrowestBar > 0 && roomForBar >= layout.narrowestBar)
            return before + bar (fraction, juce::jmin (roomForBar, fullBarWidth)) + after;
    }

    return percent.trimStart().substring (0, juce::jmax (0, maxLength));
}

void HumanReport::printLine (std::ostream& stream, const juce::String& text)
{
    if (liveLength > 0)
    {
        out << '\n';
        liveLength = 0;
    }

    stream << text << std::endl;
}

int HumanReport::liveRoom() const
{
    return juce::jmax (1, columns() - 1);
}

void HumanReport::showLive (const juce::String& text)
{
    if (! terminal)
    {
        printLine (out, text);
        return;
    }

    // Back to the start of the line; spaces wipe what a longer line left behind.
    const auto room = liveRoom();
    const auto shown = text.substring (0, room);
    const auto length = shown.length();
    out << '\r' << shown << juce::String::repeatedString (" ", juce::jmax (0, juce::jmin (liveLength, room) - length)) << std::flush;
    liveLength = juce::jmax (1, length);
}

void HumanReport::listed (const std::vector<FoundQuellon>& quellons)
{
    for (const auto& quellon : quellons)
        printLine (out, describe (quellon));
}

void HumanReport::waitingForQuellon (double seconds)
{
    printLine (out, "Waiting up to " + juce::String (seconds, 0) + " s for a Quellon to be connected...");
}

void HumanReport::deviceFound (const FoundQuellon& quellon)
{
    printLine (out, juce::String ("Found a Quellon ") + (quellon.inBootloader ? "in its bootloader" : "running its firmware") + " at " + quellon.path + (quellon.serialNumber.isNotEmpty() ? " (serial " + quellon.serialNumber + ")" : juce::String()));
}

void HumanReport::stepStarted (UpdateStep step)
{
    lastTenth = -1;

    if (terminal)
        showLive (UpdateReport::describe (step) + "...");
    else
        printLine (out, UpdateReport::describe (step));
}

void HumanReport::progressChanged (const ProgrammingProgress& progress, double secondsLeft)
{
    if (terminal)
    {
        showLive (progressLine (progress, secondsLeft, liveRoom()));
        return;
    }

    if (const auto line = tenthLine (progress, lastTenth); line.isNotEmpty())
        printLine (out, line);
}

juce::String HumanReport::tenthLine (const ProgrammingProgress& progress, int& lastTenth)
{
    const auto tenth = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 10.0);

    if (tenth == lastTenth || tenth == 0)
        return {};

    lastTenth = tenth;
    return UpdateReport::describe (UpdateStep::programming) + ": " + juce::String (tenth * 10) + " % (" + juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " frames)";
}

void HumanReport::stopping()
{
    printLine (err, "Stopping once the Quellon has answered the command on its way (Ctrl-C again to stop at once)...");
}

void HumanReport::finished (ExitCode code, const juce::String& message, double)
{
    if (message.isEmpty())
        return;

    if (code == ExitCode::updated)
        printLine (out, message);
    else
        printLine (err, "quellon-update: " + message);
}
