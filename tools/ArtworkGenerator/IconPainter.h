#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints the program icon: a rounded teal-to-deep-blue tile carrying the white V of the emblem.

    The shapes are few and bold so the icon still reads when Windows shrinks it to 16 pixels.
*/
class IconPainter
{
public:
    static constexpr int size = 256;

    juce::Image paint() const;

private:
    static void paintTile (juce::Graphics& g, juce::Rectangle<float> tile);
    static void paintMark (juce::Graphics& g, juce::Rectangle<float> tile);
};
