#pragma once

#include <juce_graphics/juce_graphics.h>

/** A twisting band of fine parallel lines, like a strip of silk seen edge-on where it turns over.

    Positions are in pixels of a picture of the given size; the band runs from its left edge to its right.
*/
class Ribbon
{
public:
    struct Shape
    {
        float startHeight; ///< centre line at the left edge, as a fraction of the picture height
        float endHeight; ///< centre line at the right edge
        float sway; ///< amplitude of a slow wave laid over the rise, as a fraction of the height
        float halfWidth; ///< half the band's width where it lies flat, as a fraction of the height
        float twistTurns; ///< half-turns of the band across the picture
        float twistPhase; ///< where along its turn the band starts, in half-turns
        int lineCount; ///< lines across the band
        float lineAlpha; ///< opacity of the middle lines; the edges are brighter
        float fadeInEnd; ///< fraction of the width over which the band fades in from the left
    };

    Ribbon (const Shape& shape, juce::Rectangle<float> picture);

    float centreAt (float x) const;
    float halfWidthAt (float x) const;

    void paint (juce::Graphics& g, juce::Colour lineColour) const;

    /** 0 below edge0, 1 above edge1, and an S-shaped rise between: how the band and the
        light fade in without a visible edge. */
    static float smoothStep (float edge0, float edge1, float x);

private:
    float twistAt (float x) const;
    juce::Path createLine (float across) const;

    Shape shape;
    juce::Rectangle<float> area;
};
