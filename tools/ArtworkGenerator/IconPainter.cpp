/*
 * Paints the icon in layers, each covering part of the last: gradient tile, sheen, rim, then the
 * mark with its shadow. All sizes derive from the tile rectangle, so tile and mark scale together.
 */
#include "IconPainter.h"

#include "VantorelMark.h"

namespace
{
// Leaves a tile of 256 - 2 * 8 = 240 pixels, whose corner radius is 240 * 0.22 = 52.8.
constexpr float tileMargin = 8.0f;
constexpr float cornerRadius = 0.22f;

const juce::Colour tileTop (0xff2f8f98);
const juce::Colour tileBottom (0xff0c2536);
} // namespace

juce::Image IconPainter::paint() const
{
    // Cleared to transparent, since the margin and the rounded corners are never filled.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    const auto tile = juce::Rectangle<float> ((float) size, (float) size).reduced (tileMargin);
    paintTile (g, tile);
    paintMark (g, tile);
    return image;
}

void IconPainter::paintTile (juce::Graphics& g, juce::Rectangle<float> tile)
{
    const auto radius = tile.getWidth() * cornerRadius;

    g.setGradientFill (juce::ColourGradient (tileTop, tile.getX(), tile.getY(), tileBottom, tile.getRight() * 0.8f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, radius);

    // Soft light in the upper half, the same light that falls on the main screen.
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.20f), tile.getRight() * 0.75f, tile.getY(), juce::Colours::white.withAlpha (0.0f), tile.getRight() * 0.75f, tile.getY() + tile.getHeight() * 0.75f, true);
    // Radial: centred on the tile's top edge at x = 186, it fades to nothing 180 pixels away.
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (tile, radius);

    // A thin lighter rim keeps the tile's edge visible on dark taskbars.
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    // Half the 3 pixel stroke lies on either side of its path, so insetting by 1.5 puts its outer
    // edge exactly on the tile's.
    g.drawRoundedRectangle (tile.reduced (1.5f), radius - 1.5f, 3.0f);
}

void IconPainter::paintMark (juce::Graphics& g, juce::Rectangle<float> tile)
{
    const auto markHeight = tile.getHeight() * 0.62f;
    const auto markWidth = markHeight * VantorelMark::widthPerHeight (VantorelMark::Weight::heavy);
    const auto markBox = juce::Rectangle<float> (markWidth, markHeight).withCentre (tile.getCentre().translated (0.0f, tile.getHeight() * 0.02f));
    const auto mark = VantorelMark::create (VantorelMark::Weight::heavy, markBox.getTopLeft(), markHeight);

    juce::DropShadow (juce::Colours::black.withAlpha (0.45f), 10, { 0, 5 }).drawForPath (g, mark);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
