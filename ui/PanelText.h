#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The text of the main screen's panel, as screen readers find it.

    The main screen paints the text itself; this component lies over the panel,
    paints nothing and takes no clicks, and is there for its accessibility
    handler: a static text element whose title and value are the panel's text.
*/
class PanelText : public juce::Component
{
public:
    PanelText();

    /** Takes the panel's new text and tells any screen reader that it changed. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelText)
};
