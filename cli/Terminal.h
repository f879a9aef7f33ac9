#pragma once

/** The terminal standard output goes to, if any. */
class Terminal
{
public:
    static bool isStandardOutput();

    /** Its width in columns, asked again at each call since a window can be resized at any
        time: the terminal's own (the console buffer's on Windows), else COLUMNS, else 80. */
    static int columns();

    /** Whether standard output takes the escape sequences that move the cursor up and erase
        below it, to redraw several lines in place; on Windows this turns them on. */
    static bool canRedrawLines();
};
