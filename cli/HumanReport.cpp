#include "cli/HumanReport.h"

#include <ostream>

namespace
{
constexpr int barWidth = 24;

juce::String minutesAndSeconds (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

HumanReport::HumanReport (std::ostream& outStream, std::ostream& errStream, bool outIsTerminal)
    : out (outStream),
      err (errStream),
      terminal (outIsTerminal)
{
}

juce::String HumanReport::describe (const FoundQuellon& quellon)
{
    auto line = juce::String (quellon.inBootloader ? "bootloader " : "application") + "  " + quellon.path;

    if (quellon.serialNumber.isNotEmpty())
        line << "  serial " << quellon.serialNumber;

    if (quellon.productName.isNotEmpty())
        line << "  \"" << quellon.productName << "\"";

    if (! quellon.canBeOpened)
        line << "  (no access)";

    return line;
}

juce::String HumanReport::progressLine (const ProgrammingProgress& progress, double secondsLeft)
{
    const auto fraction = juce::jlimit (0.0, 1.0, progress.fraction);
    const auto filled = juce::roundToInt (fraction * barWidth);

    auto line = UpdateReport::describe (UpdateStep::programming)
                + " [" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", barWidth - filled) + "] "
                + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + " %  "
                + juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " frames";

    if (secondsLeft >= 0.0)
        line << "  " << minutesAndSeconds (secondsLeft) << " left";

    return line;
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

void HumanReport::showLive (const juce::String& text)
{
    if (! terminal)
    {
        printLine (out, text);
        return;
    }

    // Back to the start of the line; spaces wipe what a longer line left behind.
    const auto length = text.length();
    out << '\r' << text << juce::String::repeatedString (" ", juce::jmax (0, liveLength - length)) << std::flush;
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
        showLive (progressLine (progress, secondsLeft));
        return;
    }

    const auto tenth = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 10.0);

    if (tenth == lastTenth || tenth == 0)
        return;

    lastTenth = tenth;
    printLine (out, UpdateReport::describe (UpdateStep::programming) + ": " + juce::String (tenth * 10) + " % (" + juce::String (progress.framesConfirmed) + "/" + juce::String (progress.framesTotal) + " frames)");
}

void HumanReport::statusChanged (const juce::String&)
{
    // The steps and the final message say it in a person's words.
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
