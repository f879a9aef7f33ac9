// Checks the artwork that is compiled into the updater: the picture formats, the logo path, and that
// white text stays readable wherever the main screen draws it over the background.

#include "BinaryData.h"
#include "ui/LogoPathData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// One compiled-in picture: data holds size bytes, and width and height are the pixels it must
// decode to.
struct EmbeddedPng
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

const EmbeddedPng embeddedPngs[] = {
    { "background", BinaryData::background_png, BinaryData::background_pngSize, 1200, 800 },
    { "icon", BinaryData::icon_png, BinaryData::icon_pngSize, 256, 256 },
};

// GoogleTest finds this through the argument's namespace and prints the name in messages instead
// of the struct's raw bytes.
void PrintTo (const EmbeddedPng& png, std::ostream* os)
{
    *os << png.name;
}

class EmbeddedPngTest : public ::testing::TestWithParam<EmbeddedPng>
{
};

// WCAG relative luminance of an sRGB colour.
double relativeLuminance (juce::Colour colour)
{
    // Undoes the sRGB curve, which is a straight line at the dark end and a power above it. A
    // channel of 51 gives c = 0.2, which is above 0.04045 and so becomes about 0.033.
    auto linear = [] (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };

    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

// White has luminance 1, so its side of the ratio is 1 + 0.05. Black gives 1.05 / 0.05 = 21 and
// white gives 1. Alpha plays no part.
double contrastAgainstWhite (juce::Colour colour)
{
    return 1.05 / (relativeLuminance (colour) + 0.05);
}

// The lowest contrast that white text would have anywhere in the area (full-size picture pixels),
// after the main screen has laid its panel colour over the picture.
double worstWhiteContrast (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour overlay)
{
    // The first pixel replaces this start value. An empty area would return it unchanged and pass
    // any minimum.
    auto worst = std::numeric_limits<double>::max();

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            worst = juce::jmin (worst, contrastAgainstWhite (picture.getPixelAt (x, y).overlaidWith (overlay)));

    return worst;
}

juce::Image embeddedBackground()
{
    return juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
}

// The caller keeps the stream, so it can see afterwards whether the path used up all the bytes.
juce::Path loadLogo (juce::MemoryInputStream& stream)
{
    juce::Path logo;
    logo.loadPathFromStream (stream);
    return logo;
}
} // namespace

TEST_P (EmbeddedPngTest, DecodesToItsSize)
{
    const auto image = juce::ImageCache::getFromMemory (GetParam().data, GetParam().size);
    EXPECT_EQ (image.getWidth(), GetParam().width);
    EXPECT_EQ (image.getHeight(), GetParam().height);
}

TEST_P (EmbeddedPngTest, IsEightBitRgbaWithoutInterlacing)
{
    // IHDR is the first chunk: bit depth, colour type and interlace method follow width and height.
    const auto* header = reinterpret_cast<const juce::uint8*> (GetParam().data);
    // The 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) make
    // 33 bytes. Asserted first, so that the reads below stay inside the data.
    ASSERT_GT (GetParam().size, 33);
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (header + 12), 4), "IHDR");
    EXPECT_EQ (header[24], 8) << "bit depth";
    EXPECT_EQ (header[25], 6) << "colour type (RGBA)";
    EXPECT_EQ (header[28], 0) << "interlace method";
}

// Names each case after its picture, so these names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Artwork,
                          EmbeddedPngTest,
                          ::testing::ValuesIn (embeddedPngs),
                          [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (Background, StaysReasonablySmall)
{
    EXPECT_LT (BinaryData::background_pngSize, 1500 * 1000);
}

TEST (Background, IsOpaqueEverywhere)
{
    const auto background = embeddedBackground();
    // Opens the pixels once for the whole scan, where getPixelAt would do so for each pixel.
    juce::Image::BitmapData pixels (background, juce::Image::BitmapData::readOnly);

    // Samples every seventh pixel each way: 172 columns by 115 rows of the 1200 x 800 picture.
    for (int y = 0; y < background.getHeight(); y += 7)
        for (int x = 0; x < background.getWidth(); x += 7)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST (Background, KeepsWhiteTextReadableWhereTheScreenDrawsIt)
{
    struct TextArea
    {
        const char* what;
        juce::Rectangle<int> area; // in picture pixels, twice the screen's coordinates
        juce::Colour overlay;
        double minimumContrast;
    };

    // The logo and heading lie straight on the picture, hence the transparent overlay. The panel
    // colour is 60 % black (0x99 is 153 of 255), which turns a white pixel into grey 102. 4.5 and
    // 7 are the WCAG AA and AAA minimums for normal text.
    const TextArea textAreas[] = {
        { "logo", { 100, 40, 1000, 222 }, juce::Colours::transparentBlack, 4.5 },
        { "heading", { 100, 250, 1000, 50 }, juce::Colours::transparentBlack, 4.5 },
        { "panel", { 100, 300, 1000, 450 }, juce::Colour (0x99000000), 7.0 },
    };

    const auto background = embeddedBackground();

    for (const auto& text : textAreas)
        EXPECT_GE (worstWhiteContrast (background, text.area, text.overlay), text.minimumContrast) << text.what;
}

TEST (Icon, IsATileWithTransparentCornersAndAMarkThatSurvivesSixteenPixels)
{
    const auto icon = juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (255, 255).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (128, 40).getAlpha(), 255);

    const auto small = icon.rescaled (16, 16, juce::Graphics::highResamplingQuality);
    // Each starts at the far end of the luminance range, so the first pixel replaces both.
    auto brightest = 0.0, darkest = 1.0;

    // Leaves out three pixels on each side, so the transparent corners and the tile's rim cannot
    // supply the contrast. The middle 10 x 10 pixels remain.
    for (int y = 3; y < 13; ++y)
    {
        for (int x = 3; x < 13; ++x)
        {
            const auto luminance = relativeLuminance (small.getPixelAt (x, y).withAlpha (1.0f));
            brightest = juce::jmax (brightest, luminance);
            darkest = juce::jmin (darkest, luminance);
        }
    }

    // The same WCAG ratio, between the lightest and darkest pixels: if the darkest is 0.05, the
    // brightest must reach 0.4.
    EXPECT_GE ((brightest + 0.05) / (darkest + 0.05), 4.5);
}

TEST (Logo, LoadsAsAWideWordmarkStartingAtTheOrigin)
{
    // The false makes the stream read the array in place instead of copying it.
    juce::MemoryInputStream stream (logoPathData, logoPathDataSize, false);
    const auto logo = loadLogo (stream);
    const auto bounds = logo.getBounds();

    EXPECT_TRUE (logo.isUsingNonZeroWinding());
    EXPECT_TRUE (stream.isExhausted()) << "bytes left after the end marker";
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 0.01f);
    ASSERT_GT (bounds.getHeight(), 0.0f);

    const auto aspect = bounds.getWidth() / bounds.getHeight();
    EXPECT_GE (aspect, 4.3f);
    EXPECT_LE (aspect, 4.7f);
}

TEST (Logo, LeavesTheStripAboveTheHeadingEmpty)
{
    // Fitted as the main screen fits it, the logo's lowest ink must stay left of the centred heading
    // "VANTOREL QUELLON FIRMWARE UPDATER" (from about x 97 at y 126 onwards, at 600 x 400).
    juce::MemoryInputStream stream (logoPathData, logoPathDataSize, false);
    auto logo = loadLogo (stream);
    const auto bounds = logo.getBounds();
    // The box takes the logo's own proportions, so the logo fills it. At an aspect of 4.5 it is
    // 500 x 111 and ends near y 131, below the top of the strip tested here, so only the shape of
    // the letters keeps the strip clear.
    logo.applyTransform (logo.getTransformToScaleToFit (50.0f, 20.0f, 500.0f, 500.0f * bounds.getHeight() / bounds.getWidth(), true, juce::Justification::centred));

    const juce::Rectangle<float> aboveHeading (90.0f, 115.0f, 420.0f, 20.0f);

    for (auto y = aboveHeading.getY(); y < aboveHeading.getBottom(); y += 1.0f)
        for (auto x = aboveHeading.getX(); x < aboveHeading.getRight(); x += 1.0f)
            ASSERT_FALSE (logo.contains (x, y)) << x << ", " << y;
}
