/*
 * A bare Space press only arms the button; the click follows from a later key state change, unless
 * losing the focus disarms it first.
 */
#include "ui/KeyboardTextButton.h"

bool KeyboardTextButton::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::spaceKey) && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (isEnabled())
            space = Space::heldOnThisButton;

        return true;
    }

    return juce::TextButton::keyPressed (key);
}

bool KeyboardTextButton::keyStateChanged (bool isKeyDown)
{
    // Letting go of any key can lead here, so Space itself is checked: releasing another key while
    // Space stays down clicks nothing.
    if (space == Space::heldOnThisButton && ! isKeyDown && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
    {
        space = Space::up;
        triggerClick();
        return true;
    }

    return juce::TextButton::keyStateChanged (isKeyDown);
}

void KeyboardTextButton::focusLost (FocusChangeType cause)
{
    // A Space let go somewhere else presses nothing here.
    space = Space::up;
    juce::TextButton::focusLost (cause);
}
