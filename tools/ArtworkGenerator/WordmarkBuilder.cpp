#include "WordmarkBuilder.h"

#include "VantorelMark.h"

namespace
{
const juce::String brandName ("VANTOREL");

// Open tracking, as a fraction of the font height, so the capitals read as a logotype rather than a word of text.
constexpr float letterSpacing = 0.11f;

// Gap between the monogram and the letters, as a fraction of the mark's height.
constexpr float markGap = 0.20f;
} // namespace

WordmarkBuilder::WordmarkBuilder (juce::Typeface::Ptr lettersTypeface)
    : typeface (std::move (lettersTypeface))
{
}

juce::Path WordmarkBuilder::build (float aspectRatio, float height) const
{
    auto letters = createLetters();
    const auto letterBounds = letters.getBounds();

    // The monogram sets the height and the letters, centred on it, most of the width:
    // width = mark + gap + letters = aspectRatio * mark height fixes the mark's size.
    const auto markWidth = VantorelMark::widthPerHeight (VantorelMark::Weight::regular);
    const auto markHeight = letterBounds.getWidth() / (aspectRatio - markWidth - markGap);
    auto mark = VantorelMark::create (VantorelMark::Weight::regular, {}, markHeight);

    letters.applyTransform (juce::AffineTransform::translation (markHeight * (markWidth + markGap) - letterBounds.getX(),
                                                                markHeight * 0.5f - letterBounds.getCentreY()));
    mark.addPath (letters);

    const auto bounds = mark.getBounds();
    mark.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                             .scaled (height / bounds.getHeight()));
    return mark;
}

juce::Path WordmarkBuilder::createLetters() const
{
    const auto font = juce::Font (typeface).withHeight (100.0f).withExtraKerningFactor (letterSpacing);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, brandName, 0.0f, 0.0f);

    juce::Path letters;
    glyphs.createPath (letters);
    return letters;
}
