#pragma once

#include "core/SessionEvent.h"

/**
    The words for an update that programmed its unit: a row for each way the start of the new
    firmware was seen, a column per front end. Each text is a WordTemplate.
*/
class FinishWordsTable
{
public:
    struct Row
    {
        const char* window; // added below the finished screen's own text; nullptr: nothing to add
        const char* commandLine; // quellon-update's words, one unit alone or of several
        const char* underWatch; // --watch's own; nullptr: commandLine
        const char* backInFirmware; // said after commandLine once the firmware was seen back; nullptr: never
        const char* result; // the unit's result in the bench's summary, in a word or two
    };

    static const Row& rowFor (const FirmwareStart& start);
};
