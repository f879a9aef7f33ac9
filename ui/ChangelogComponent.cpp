#include "ui/ChangelogComponent.h"

#include <BinaryData.h>

ChangelogComponent::ChangelogComponent()
{
    addAndMakeVisible (closeButton);

    // Closing goes through the peer, exactly like the title bar's close box,
    // so the window decides for itself how it goes away.
    closeButton.onClick = [this]
    {
        if (auto* peer = getPeer())
            peer->handleUserClosingWindow();
    };

    changelogText = juce::MemoryInputStream (BinaryData::Quellon_changelog_txt,
                                             (size_t) BinaryData::Quellon_changelog_txtSize,
                                             true)
                        .readEntireStreamAsString();

    changelogEditor.setMultiLine (true);
    changelogEditor.setReadOnly (true);
    changelogEditor.setCaretVisible (false);
    changelogEditor.setFont (juce::Font (15.0f));
    changelogEditor.setText (changelogText);
    addAndMakeVisible (changelogEditor);

    setSize (100, 100);
}

ChangelogComponent::~ChangelogComponent() = default;

void ChangelogComponent::paint (juce::Graphics&)
{
    // Nothing: the window's background shows around the two children.
}

void ChangelogComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    changelogEditor.setBounds (10, 10, w - 20, h - 80);
    closeButton.setBounds (w / 2 - 80, h - 50, 150, 30);
}
