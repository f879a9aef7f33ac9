#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A text button that the keyboard presses as desktop buttons are pressed: Enter
    at once, Space when it is let go (so a held Space presses it once, and a button
    that hides on its press does not hand a repeating key to the next control).
*/
class KeyboardTextButton : public juce::TextButton
{
public:
    KeyboardTextButton() = default;

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;

private:
    enum class Space
    {
        up,
        heldOnThisButton
    };

    Space space = Space::up;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardTextButton)
};
