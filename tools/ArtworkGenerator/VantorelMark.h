#pragma once

#include <juce_graphics/juce_graphics.h>

/** The maker's monogram: a V leaning forward, with a broad left stroke and a fine right one, the way
    a V is cut in classic type. It is shared by the wordmark and the icon.

    The lean puts the mark's foot near its left edge: beside the wordmark that keeps the lowest point
    of the logo clear of the heading that the updater draws, centred, just below it.
*/
class VantorelMark
{
public:
    /** Stroke weights: the regular cut sits beside the letters, the heavy one survives icon sizes. */
    enum class Weight
    {
        regular,
        heavy
    };

    /** The mark scaled uniformly to the given height, with its top-left bounds corner at the given point. */
    static juce::Path create (Weight weight, juce::Point<float> topLeft, float height);

    /** Width of the mark when it is one unit high. */
    static float widthPerHeight (Weight weight);

private:
    static juce::Path createUnitOutline (Weight weight);
};
