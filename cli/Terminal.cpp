/*
 * Asks the system about standard output: whether it is a terminal, how wide it is and whether it
 * can redraw lines. Each answer is fetched anew, and the width falls back from the system to the
 * environment and then to a constant.
 */
#include "cli/Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace
{
constexpr int usualColumns = 80;

int columnsFromEnvironment()
{
    const char* text = std::getenv ("COLUMNS");
    // atoi gives 0 for text that is not a number, so "wide", "0" and "-5" all end up as 80.
    const auto columns = text != nullptr ? std::atoi (text) : 0;
    return columns > 0 ? columns : usualColumns;
}
} // namespace

bool Terminal::isStandardOutput()
{
#if defined(_WIN32)
    return _isatty (_fileno (stdout)) != 0;
#else
    return isatty (STDOUT_FILENO) != 0;
#endif
}

int Terminal::columns()
{
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info {};

    if (GetConsoleScreenBufferInfo (GetStdHandle (STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 0)
        return info.dwSize.X;
#else
    winsize size {};

    if (ioctl (STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif

    return columnsFromEnvironment();
}

bool Terminal::canRedrawLines()
{
#if defined(_WIN32)
    const auto handle = GetStdHandle (STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // The new flag is added to the current mode, keeping the others. Both calls fail when the
    // output is not a console.
    return GetConsoleMode (handle, &mode) && SetConsoleMode (handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    const char* term = std::getenv ("TERM");
    // An unset TERM counts as able to redraw; only "dumb" rules it out.
    return term == nullptr || std::string (term) != "dumb";
#endif
}
