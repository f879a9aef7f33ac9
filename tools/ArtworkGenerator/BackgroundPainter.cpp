#include "BackgroundPainter.h"

namespace
{
const juce::Rectangle<float> pictureArea (0.0f, 0.0f, (float) BackgroundPainter::width, (float) BackgroundPainter::height);

// Rises from the lower left and leaves the picture in the upper right, turning over once and a half.
const Ribbon::Shape mainRibbonShape { 0.88f, 0.22f, 0.035f, 0.11f, 1.5f, 0.1f, 26, 0.065f, 0.5f };

// A quieter band low across the picture, under the panel and along the bottom edge.
const Ribbon::Shape lowRibbonShape { 0.70f, 0.94f, 0.025f, 0.07f, 2.2f, 0.35f, 18, 0.04f, 0.15f };

const juce::Colour ribbonColour (0xff9fe6e4);

float gaussian (float distance, float sigma)
{
    return std::exp (-0.5f * (distance / sigma) * (distance / sigma));
}

// Thresholds of an 8 x 8 Bayer matrix: a fixed pattern, so every run dithers identically.
float bayerThreshold (int x, int y)
{
    static constexpr int matrix[8][8] = {
        { 0, 32, 8, 40, 2, 34, 10, 42 },
        { 48, 16, 56, 24, 50, 18, 58, 26 },
        { 12, 44, 4, 36, 14, 46, 6, 38 },
        { 60, 28, 52, 20, 62, 30, 54, 22 },
        { 3, 35, 11, 43, 1, 33, 9, 41 },
        { 51, 19, 59, 27, 49, 17, 57, 25 },
        { 15, 47, 7, 39, 13, 45, 5, 37 },
        { 63, 31, 55, 23, 61, 29, 53, 21 },
    };
    return ((float) matrix[y & 7][x & 7] + 0.5f) / 64.0f;
}

juce::uint8 quantise (float value, float threshold)
{
    return (juce::uint8) juce::jlimit (0, 255, (int) std::floor (value * 255.0f + threshold));
}
} // namespace

BackgroundPainter::BackgroundPainter()
    : mainRibbon (mainRibbonShape, pictureArea),
      lowRibbon (lowRibbonShape, pictureArea)
{
}

juce::Image BackgroundPainter::paint() const
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    paintLight (image);

    juce::Graphics g (image);
    lowRibbon.paint (g, ribbonColour);
    mainRibbon.paint (g, ribbonColour);
    return image;
}

BackgroundPainter::Rgb BackgroundPainter::shade (float x, float y) const
{
    const auto u = x / (float) width;
    const auto v = y / (float) height;

    // Deep blue-grey, a touch lighter and greener towards the top.
    const Rgb top { 0.085f, 0.185f, 0.235f };
    const Rgb bottom { 0.030f, 0.070f, 0.100f };
    const auto t = juce::jlimit (0.0f, 1.0f, 0.25f * u + 0.85f * v);
    Rgb c { top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t };

    // Soft teal light falling in from the upper right.
    const auto mainLight = 0.55f * gaussian (std::hypot (x - 0.78f * (float) width, y + 0.10f * (float) height), 0.36f * (float) width);
    c.r += 0.07f * mainLight;
    c.g += 0.20f * mainLight;
    c.b += 0.22f * mainLight;

    // A faint cool glow along the main ribbon, so the lines seem to carry their own light.
    const auto sheet = 0.30f * gaussian (y - mainRibbon.centreAt (x), 0.08f * (float) height + mainRibbon.halfWidthAt (x)) * Ribbon::smoothStep (0.0f, 0.45f, u);
    c.r += 0.03f * sheet;
    c.g += 0.12f * sheet;
    c.b += 0.15f * sheet;

    // Vignette: the corners sink into near-black.
    const auto d = std::hypot ((u - 0.52f) / 0.62f, (v - 0.42f) / 0.72f);
    const auto vignette = 1.0f - 0.55f * Ribbon::smoothStep (0.45f, 1.25f, d);
    return { c.r * vignette, c.g * vignette, c.b * vignette };
}

void BackgroundPainter::paintLight (juce::Image& image) const
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = shade ((float) x + 0.5f, (float) y + 0.5f);
            const auto threshold = bayerThreshold (x, y);
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            pixel->setARGB (255, quantise (c.r, threshold), quantise (c.g, threshold), quantise (c.b, threshold));
        }
    }
}
