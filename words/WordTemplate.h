#pragma once

#include <juce_core/juce_core.h>

/**
    A text from one of the word tables, with the names it leaves open in braces: {where},
    {button}, {folder}, {reason}, {resume}, {firmware}, {release}, {file}, {count}, {seconds},
    {mode}, {path} and {serial}. The front end that shows it knows the values.
*/
class WordTemplate
{
public:
    struct Values
    {
        juce::String where; // the unit's path or location, as the owner chose it
        juce::String button; // the caption of the button that tries again
        juce::String folder; // the lock folder that cannot be used
        juce::String reason; // what the system said of the lock folder, or of the open, write or read that failed
        juce::String resume; // what the failure left the unit in, and what to do about it
        juce::String firmware {}; // the version of the firmware this program carries, "0.53"
        juce::String release {}; // a unit's USB release number, as --list shows it: "1.02"
        juce::String file {}; // a file the owner named on the command line
        juce::String count {}; // how many: units connected, failures in a row
        juce::String seconds {}; // a time in seconds, as the text shows it
        juce::String mode {}; // how a unit was found: in its bootloader, or running its firmware
        juce::String path {}; // a unit's path, as the system names it
        juce::String serial {}; // a unit's serial number
    };

    /** The text with each name in braces replaced by its value, in one pass: a value that
        itself holds braces (a folder's name may) is taken as it is. */
    static juce::String fill (const char* text, const Values& values);

private:
    static const juce::String* valueNamed (const juce::String& name, const Values& values);
};
