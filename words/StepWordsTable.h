#pragma once

#include "core/SessionEvent.h"

/** The words for each step of an update: a row per step, a column per front end. */
class StepWordsTable
{
public:
    struct Row
    {
        UpdateStep step;
        const char* window; // the window's panel; nullptr: the screen shows the step by a state of its own, or not at all
        const char* commandLine; // what a person reads of quellon-update
        const char* json; // the step's name in quellon-update --json
    };

    static const Row& rowFor (UpdateStep step);
};
