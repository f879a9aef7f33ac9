#include "words/WindowWordsTable.h"

#include <iterator>

namespace
{
// Three screens repeat them, each under its own first lines and with its own last.
const char* const connectionSteps = "1. Turn on Vantorel Quellon.\n"
                                    "2. Connect Vantorel Quellon\nto the computer with the USB cable.\n"
                                    "3. Be sure that you have only one Quellon\nconnected to the computer.\n";

// The problem screen asks for NEXT while its button reads RETRY: the product has always said so.
const WindowWordsTable::Row* makeRows()
{
    static const WindowWordsTable::Row rows[] = {
        { WindowScreen::blank, {}, "" },
        { WindowScreen::welcome,
          juce::String ("Welcome to the Vantorel Quellon firmware updater. \n") + "Please follow instrucions bellow:\n" + "\n" + connectionSteps + "4. Click \"START\" button.\n",
          "START" },
        { WindowScreen::connectingFirmware, "Connecting...", "" },
        { WindowScreen::finished,
          juce::String ("Your Vantorel Quellon is up-to-date!\n") + "All you need is to close update app and to turn on Quellon.",
          "CLOSE" },
        { WindowScreen::bootloaderInstructions,
          juce::String ("Quellon firmware update:\n") + "Please follow instrucions bellow:\n\n" + connectionSteps + "4. Click \"NEXT\" button.\n",
          "NEXT" },
        { WindowScreen::connectingBootloader, "Connecting...", "" },
        { WindowScreen::connectionProblem,
          juce::String ("There is problem with connection:\n") + "Please try again to follow instrucions below:\n\n" + connectionSteps + "4. Click \"NEXT\" button.\n",
          "RETRY" },
    };

    static_assert (std::size (rows) == (size_t) WindowScreen::connectionProblem + 1, "a row for each screen");

    for (size_t i = 0; i < std::size (rows); ++i)
        jassert ((size_t) rows[i].screen == i); // in the order of WindowScreen

    return rows;
}
} // namespace

const WindowWordsTable::Row& WindowWordsTable::rowFor (WindowScreen screen)
{
    static const auto* const rows = makeRows();
    return rows[(size_t) screen];
}
