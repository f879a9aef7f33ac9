#pragma once

#include "Ribbon.h"

/** Paints the main screen's backdrop: a deep blue-teal field lit softly from the upper right,
    darkened towards the corners, with two twisting ribbons of fine lines sweeping across it.

    The smooth parts are computed in floating point and ordered-dithered down to 8 bits, which keeps
    the dark gradients free of banding without the noise that would bloat the PNG.
*/
class BackgroundPainter
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 800;

    BackgroundPainter();

    juce::Image paint() const;

private:
    struct Rgb
    {
        float r, g, b;
    };

    Rgb shade (float x, float y) const;
    void paintLight (juce::Image& image) const;

    Ribbon mainRibbon;
    Ribbon lowRibbon;
};
