/*
 * Shows text loaded from an embedded resource above a button that passes its click to the window's
 * peer.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The changelog window's content: the firmware changelog, read-only, and a Close button. */
class ChangelogComponent : public juce::Component
{
public:
    /* Leaves a provisional size of 100 x 100, so the owner must set the real one. */
    ChangelogComponent();
    ~ChangelogComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::TextEditor& getEditor() noexcept { return changelogEditor; }

private:
    juce::TextButton closeButton { "Close" };
    juce::String changelogText;
    juce::TextEditor changelogEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangelogComponent)
};
