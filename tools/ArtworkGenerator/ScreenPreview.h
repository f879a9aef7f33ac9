#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws a stand-in for the updater's welcome screen at its real 600 x 400 size, so the artwork can be
    judged the way users will see it: background at half scale, shadowed white logo, heading, the dark
    panel with its text, and flat buttons.
*/
class ScreenPreview
{
public:
    ScreenPreview (juce::Image background, juce::Path logo, juce::Typeface::Ptr typeface);

    juce::Image render() const;

private:
    void paintLogo (juce::Graphics& g, int width) const;
    void paintPanel (juce::Graphics& g, juce::Rectangle<float> panel) const;
    void paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& caption) const;

    juce::Image backgroundImage;
    juce::Path logoPath;
    juce::Font font;
};
