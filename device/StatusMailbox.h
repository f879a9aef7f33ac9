#pragma once

#include <juce_core/juce_core.h>

/**
    Hands the latest status line from a device client's thread to its timer.

    Either thread may post; the timer collects. Only the newest line is kept:
    the screen shows a status, not a log.
*/
class StatusMailbox
{
public:
    /** Replaces the waiting text and marks it as not yet forwarded. */
    void post (juce::String newText);

    /** If a line was posted since the last call, copies it into text and returns true. */
    bool collect (juce::String& text);

private:
    juce::CriticalSection lock;
    juce::String statusText;
    bool statusChanged = false;
};
