/*
 * Computes a band of lines from three functions of x: centre, half width and twist. Each line sits
 * at centre + across * halfWidth * twist, with across running from -1 to +1, so the lines meet
 * where the twist passes zero and swap sides beyond it.
 */
#include "Ribbon.h"

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float sampleStep = 6.0f;
// Must exceed sampleStep: the last sample can fall almost one step short of the overhang, yet
// still has to lie outside the picture.
constexpr float overhang = 20.0f;

} // namespace

float Ribbon::smoothStep (float edge0, float edge1, float x)
{
    // The edges must differ, as their distance is the divisor.
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

Ribbon::Ribbon (const Shape& s, juce::Rectangle<float> picture)
    : shape (s),
      area (picture)
{
}

float Ribbon::centreAt (float x) const
{
    const auto u = (x - area.getX()) / area.getWidth();
    // The range is wider than 0 to 1, so the centre line is still sloping at both picture edges.
    const auto rise = shape.startHeight + (shape.endHeight - shape.startHeight) * smoothStep (-0.05f, 1.05f, u);
    return area.getY() + area.getHeight() * (rise + shape.sway * std::sin (2.0f * pi * (1.1f * u + 0.15f)));
}

float Ribbon::halfWidthAt (float x) const
{
    const auto u = (x - area.getX()) / area.getWidth();
    // The factor stays between 0.2 and 1, so the width alone never closes the band.
    return area.getHeight() * shape.halfWidth * (0.6f + 0.4f * std::sin (2.0f * pi * (0.8f * u + 0.6f)));
}

float Ribbon::twistAt (float x) const
{
    const auto u = (x - area.getX()) / area.getWidth();
    // With 1.5 turns and phase 0.1 the cosine is zero at u = 0.27 and u = 0.93.
    return std::cos (pi * (shape.twistTurns * u + shape.twistPhase));
}

juce::Path Ribbon::createLine (float across) const
{
    juce::Path line;
    line.startNewSubPath (area.getX() - overhang, centreAt (area.getX() - overhang) + across * halfWidthAt (area.getX() - overhang) * twistAt (area.getX() - overhang));

    for (auto x = area.getX() - overhang + sampleStep; x <= area.getRight() + overhang; x += sampleStep)
        line.lineTo (x, centreAt (x) + across * halfWidthAt (x) * twistAt (x));

    return line;
}

void Ribbon::paint (juce::Graphics& g, juce::Colour lineColour) const
{
    // Needs a lineCount of at least 2, because the spacing divides by lineCount - 1.
    for (int i = 0; i < shape.lineCount; ++i)
    {
        // -1 .. +1 across the band; the outer lines are brighter, like the edges of a fold.
        const auto across = 2.0f * (float) i / (float) (shape.lineCount - 1) - 1.0f;
        const auto alpha = shape.lineAlpha * (1.0f + 1.3f * across * across);

        juce::ColourGradient fade (lineColour.withAlpha (0.0f), area.getX(), 0.0f, lineColour.withAlpha (alpha), area.getX() + shape.fadeInEnd * area.getWidth(), 0.0f, false);
        fade.addColour (1.0, lineColour.withAlpha (alpha * 0.8f));
        g.setGradientFill (fade);
        g.strokePath (createLine (across), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
