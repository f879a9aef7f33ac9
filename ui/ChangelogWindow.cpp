#include "ui/ChangelogWindow.h"

#include "words/WindowWordsTable.h"

ChangelogWindow::ChangelogWindow()
    : DocumentWindow (WindowWordsTable::changelogTitle, juce::Colour (0xff36383d), juce::DocumentWindow::closeButton, false)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentNonOwned (&content, true);
    setAlwaysOnTop (true);
}

ChangelogWindow::~ChangelogWindow() = default;

bool ChangelogWindow::keyPressed (const juce::KeyPress& key)
{
    // Shift, Ctrl or Alt with Escape may mean something else to the system; only a bare Escape closes.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        delete this;
        return true;
    }

    return false;
}

void ChangelogWindow::closeButtonPressed()
{
    delete this;
}
