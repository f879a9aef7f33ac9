#pragma once

#include <juce_core/juce_core.h>

/**
    Whether this process can make the kind of window JUCE's message loop runs on. On Windows
    the loop dispatches its messages and timers through a hidden top-level window; where none
    can be made (under Wine, when Wine's desktop process has not started in time), the loop
    runs without it and nothing is ever dispatched, so an update would wait forever in
    silence. Asked before the loop is set up; elsewhere there is nothing to ask.
*/
class HiddenWindowCheck
{
public:
    /** Makes and destroys one such window. Empty when that worked (and always off Windows),
        else what failed and what to do, for the person reading standard error. */
    static juce::String problem();
};
