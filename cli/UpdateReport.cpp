/*
 * Takes a step's wording, for people or for JSON, from its one StepWordsTable row.
 */
#include "cli/UpdateReport.h"

#include "words/StepWordsTable.h"

juce::String UpdateReport::describe (UpdateStep step)
{
    return StepWordsTable::rowFor (step).commandLine;
}

juce::String UpdateReport::name (UpdateStep step)
{
    return StepWordsTable::rowFor (step).json;
}
