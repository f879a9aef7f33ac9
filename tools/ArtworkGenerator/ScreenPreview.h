#pragma once

#include "words/WindowScreen.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a stand-in for one of the updater's screens at its real 600 x 400 size, so the artwork can be
    judged the way users will see it: background at half scale, shadowed white logo, heading, the dark
    panel with its text, and flat buttons. The words are the window's own rows.
*/
class ScreenPreview
{
public:
    ScreenPreview (juce::Image background, juce::Path logo, juce::Typeface::Ptr typeface);

    juce::Image render (WindowScreen screen) const;

private:
    void paintLogo (juce::Graphics& g, int width) const;
    void paintPanel (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& text) const;
    void paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& caption) const;

    juce::Image backgroundImage;
    juce::Path logoPath;
    juce::Font font;
};
