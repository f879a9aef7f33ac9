#pragma once

/** The terminal standard output goes to, if any. */
class Terminal
{
public:
    static bool isStandardOutput();

    /** Its width in columns, asked again at each call since a window can be resized at any
        time: the terminal's own (the console buffer's on Windows), else COLUMNS, else 80. */
    static int columns();
};
