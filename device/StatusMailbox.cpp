/*
 * Text and flag change together under one lock.
 */
#include "device/StatusMailbox.h"

void StatusMailbox::post (juce::String newText)
{
    const juce::ScopedLock sl (lock);
    // Swapping leaves the old text in newText, freed after the lock is released.
    statusText.swapWith (newText);
    statusChanged = true;
}

bool StatusMailbox::collect (juce::String& text)
{
    const juce::ScopedLock sl (lock);

    if (! statusChanged)
        return false;

    text = statusText;
    statusChanged = false;
    return true;
}
