#pragma once

#include "core/SessionEvent.h"

/**
    The words for each way a session fails: a row per kind, a column per front end. Each text is
    a WordTemplate. The command line says what happened, then what to do: one text for a single
    run, another under --watch, where a unit is updated again when it is back.
*/
class FailureWordsTable
{
public:
    struct Row
    {
        FailureKind kind;
        const char* window; // the window's panel; nullptr: the text of the state it shows says it
        const char* happened; // the command line: what happened
        const char* whatToDo; // after it, for a single run; nullptr: nothing more to say
        const char* whatToDoUnderWatch; // after it under --watch; nullptr: what the unit's watch decided
        const char* happenedUnderWatch = nullptr; // --watch's own words for what happened; nullptr: happened
    };

    /** The row for this failure: a unit followed through its restart that never came back in
        its bootloader has one of its own, and so has a restart report the system could not
        write, with its words. */
    static const Row& rowFor (const SessionFailure& failure);
};
