#pragma once

#include <juce_core/juce_core.h>
#include "ui/ChangelogComponent.h"

/**
    A small always-on-top window showing the firmware changelog.

    It owns itself: whoever opens it keeps only a SafePointer, and the window
    deletes itself when closed by its close box, its Close button or Escape.
*/
class ChangelogWindow : public juce::DocumentWindow
{
public:
    ChangelogWindow();
    ~ChangelogWindow() override;

    bool keyPressed (const juce::KeyPress&) override;
    void closeButtonPressed() override;

    ChangelogComponent& getContent() noexcept { return content; }

private:
    ChangelogComponent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangelogWindow)
};
