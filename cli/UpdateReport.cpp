/*
 * Step wording for people and for JSON comes from the same table row; release numbers are
 * formatted here.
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

juce::String UpdateReport::releaseText (int releaseNumber)
{
    // Each byte prints as hex, so 0x1205 gives "12.05"; unpadded it would read "12.5".
    return juce::String::toHexString ((releaseNumber >> 8) & 0xff) + "." + juce::String::toHexString (releaseNumber & 0xff).paddedLeft ('0', 2);
}
