/*
 * Draws buttons, progress bars and toggles into images in memory and checks the colours of chosen
 * pixels. The components are never shown: they supply the size, text and state, and the tests call
 * the look-and-feel's drawing methods themselves. Each component takes on the fixture's
 * look-and-feel and lets go of it before going out of scope. Where text is measured no background
 * is drawn, so whatever is not transparent is text.
 */
#include "ui/VantorelLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The true clears the image to transparent black, so pixels that nothing has drawn on can be
// recognised.
juce::Image blankImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    return image;
}

// The state of a button, with the ARGB colours its face and text must then have.
struct ButtonCase
{
    bool toggled, highlighted, down;
    juce::uint32 face, text;
};

// For the face, down wins over highlighted and highlighted over toggled: the last row has all
// three and gets the pressed grey. The text is dim only when none of them is set.
const ButtonCase buttonCases[] = {
    { false, false, false, 0xff333333, 0xffa0a0a0 },
    { false, true, false, 0xff5a5a5a, 0xffe0e0e0 },
    { false, false, true, 0xff262626, 0xffe0e0e0 },
    { true, false, false, 0xff262626, 0xffe0e0e0 },
    { true, true, false, 0xff5a5a5a, 0xffe0e0e0 },
    { true, false, true, 0xff262626, 0xffe0e0e0 },
    { true, true, true, 0xff262626, 0xffe0e0e0 },
};

// Finds the text colour, as the text is lighter than its face in each case here. Smoothed edges
// mix the two and are darker, so a pixel fully covered by the letter wins.
juce::Colour brightestIn (const juce::Image& image)
{
    juce::Colour brightest;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (x, y);

    return brightest;
}

// Grows the rectangle around each pixel that differs. It stays empty if none does.
juce::Rectangle<int> boundsOfPixelsUnlike (const juce::Image& image, juce::Colour background)
{
    juce::Rectangle<int> bounds;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != background)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

juce::Image drawBar (VantorelLookAndFeel& lnf, int w, int h, double progress)
{
    // The bar keeps a reference to the value, which is this function's own copy and outlives it.
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&lnf);
    bar.setSize (w, h);

    auto image = blankImage (w, h);
    juce::Graphics g (image);
    lnf.drawProgressBar (g, bar, w, h, progress, {});
    bar.setLookAndFeel (nullptr);
    return image;
}

struct LookAndFeelTest : public ::testing::Test
{
    VantorelLookAndFeel lnf;
};
} // namespace

TEST_F (LookAndFeelTest, ButtonsAreFlatGreysByState)
{
    for (const auto& c : buttonCases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.face).toStdString() + " toggled " + std::to_string (c.toggled)
                      + " highlighted " + std::to_string (c.highlighted) + " down " + std::to_string (c.down));

        juce::TextButton button ("W");
        button.setLookAndFeel (&lnf);
        button.setSize (150, 30);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        auto image = blankImage (150, 30);
        {
            juce::Graphics g (image);
            // Passes the colour that a TextButton passes itself: the "on" colour when toggled,
            // otherwise the normal one.
            lnf.drawButtonBackground (g, button, button.findColour (c.toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId), c.highlighted, c.down);
        }

        // Square corners and no outline: even the corner pixels carry the face colour.
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), c.face);
        EXPECT_EQ (image.getPixelAt (149, 29).getARGB(), c.face);

        {
            juce::Graphics g (image);
            lnf.drawButtonText (g, button, c.highlighted, c.down);
        }

        EXPECT_EQ (brightestIn (image).getARGB(), c.text);
        button.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, DisabledButtonsAreNotDimmed)
{
    juce::TextButton button ("W");
    button.setLookAndFeel (&lnf);
    button.setSize (150, 30);
    button.setEnabled (false);

    auto image = blankImage (150, 30);
    juce::Graphics g (image);
    lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, false);
    lnf.drawButtonText (g, button, false, false);

    // Both colours are those of the first button case, an enabled button at rest.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff333333u);
    EXPECT_EQ (brightestIn (image).getARGB(), 0xffa0a0a0u);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ButtonTextStaysInsideItsBox)
{
    // A 150 x 30 button draws into (9, 4, 132, 22) with a 24-pixel font.
    const juce::Rectangle<int> textBox (9, 4, 132, 22);

    // The long text has to be made to fit the box, and the single narrow letter has to sit in the
    // middle of it.
    for (auto text : { "SHOW CHANGELOG AND MUCH MORE TEXT THAN FITS", "I" })
    {
        juce::TextButton button (text);
        button.setLookAndFeel (&lnf);
        button.setSize (150, 30);

        auto image = blankImage (150, 30);
        juce::Graphics g (image);
        lnf.drawButtonText (g, button, false, false);

        const auto drawn = boundsOfPixelsUnlike (image, juce::Colours::transparentBlack);
        EXPECT_TRUE (textBox.contains (drawn)) << text << ": " << drawn.toString();
        // The box is centred on x 75, the middle of the button. Two pixels are allowed because a
        // letter's ink need not be centred in its own width.
        EXPECT_NEAR (drawn.getCentreX(), textBox.getCentreX(), 2);
        button.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, ConnectedEdgesGetTheSmallerIndent)
{
    // Connected on both sides: 2 + 15 / 4 = 5 pixels each side, so a long text reaches further out.
    juce::TextButton button ("SHOW CHANGELOG AND MUCH MORE TEXT THAN FITS");
    button.setLookAndFeel (&lnf);
    button.setSize (150, 30);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    auto image = blankImage (150, 30);
    juce::Graphics g (image);
    lnf.drawButtonText (g, button, false, false);

    const auto drawn = boundsOfPixelsUnlike (image, juce::Colours::transparentBlack);
    // Five pixels off each side of 150 leave 140.
    EXPECT_TRUE (juce::Rectangle<int> (5, 4, 140, 22).contains (drawn)) << drawn.toString();
    // The usual indent starts at x 9, so ink to the left of that shows that the smaller one was
    // used.
    EXPECT_LT (drawn.getX(), 9);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ProgressFillsAFractionOfTheBar)
{
    // Inside its one-pixel margins the bar is 198 wide and half of that is 99, so x 1 to 99 are
    // filled and x 100 is the first that is not.
    const auto half = drawBar (lnf, 200, 20, 0.5);
    EXPECT_EQ (half.getPixelAt (0, 10).getARGB(), 0xff555555u); // left margin
    EXPECT_EQ (half.getPixelAt (1, 1).getARGB(), 0xff808080u);
    EXPECT_EQ (half.getPixelAt (99, 18).getARGB(), 0xff808080u); // (1, 1, 99, 18)
    EXPECT_EQ (half.getPixelAt (100, 10).getARGB(), 0xff555555u);
    EXPECT_EQ (half.getPixelAt (50, 0).getARGB(), 0xff555555u); // top margin
    EXPECT_EQ (half.getPixelAt (50, 19).getARGB(), 0xff555555u); // bottom margin

    const auto none = drawBar (lnf, 200, 20, 0.0);
    for (int x = 0; x < 200; x += 7)
        EXPECT_EQ (none.getPixelAt (x, 10).getARGB(), 0xff555555u);
}

TEST_F (LookAndFeelTest, FullAndUnknownProgressShowStripesAcrossTheBar)
{
    // A full bar is striped just like one whose progress is unknown, not filled solid.
    for (double progress : { -1.0, 1.0 })
    {
        const auto image = drawBar (lnf, 200, 20, progress);
        int stripePixels = 0;

        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, 10).getARGB() == 0xff808080u)
                ++stripePixels;

        // Bands as wide as the gaps between them: about half of every row.
        EXPECT_NEAR (stripePixels, 100, 12) << progress;
        // The stripes too must stay out of the one-pixel margin at the top.
        EXPECT_EQ (image.getPixelAt (150, 0).getARGB(), 0xff555555u);
    }
}

TEST_F (LookAndFeelTest, StripesMoveWithTheMillisecondCounter)
{
    // A band and a gap of 20 pixels each make a period of 40. The pattern moves one pixel every 15
    // ms and so repeats after 600 ms.
    const int w = 200, h = 20, period = 2 * h;

    // One drawing that falls within a single 15 ms step is enough, and the test returns after it.
    // Twenty tries without one count as a failure.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto before = juce::Time::getMillisecondCounter() / 15;
        const auto image = drawBar (lnf, w, h, -1.0);
        const auto after = juce::Time::getMillisecondCounter() / 15;

        if (before != after)
            continue; // the pattern moved while drawing; try again

        // A band starts at x0 = -offset + k * period on its top edge (y = 1) and leans right by
        // h pixels over the h - 2 rows down to y = h - 1.
        const int offset = (int) (before % (juce::uint32) period);
        const int y = 10;
        // Rows are measured at their centres from the top edge at y 1: (10 + 0.5 - 1) * 20 / 18 is
        // about 10.56 pixels.
        const float shift = ((float) y + 0.5f - 1.0f) * (float) h / (float) (h - 2);

        for (int x = 2; x < w - 2; ++x)
        {
            const float centre = (float) x + 0.5f;
            // How far the pixel's centre lies into its period: 0 to 20 is band, 20 to 40 is gap.
            // At offset 0, x 2 gives 2.5 + 10.56 = 13.06, which is in a band. The ten whole
            // periods added do not change the result.
            const float phase = std::fmod (centre - (float) -offset + shift + 10.0f * (float) period, (float) period);
            // Pixels within one pixel of an edge are in neither group and go unchecked, because
            // smoothing mixes the two colours there.
            const bool inBand = phase > 1.0f && phase < (float) h - 1.0f;
            const bool inGap = phase > (float) h + 1.0f && phase < (float) period - 1.0f;

            if (inBand)
            {
                EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff808080u) << "x " << x << " offset " << offset;
            }
            else if (inGap)
            {
                EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff555555u) << "x " << x << " offset " << offset;
            }
        }

        return;
    }

    FAIL() << "the millisecond counter never held still for one drawing";
}

TEST_F (LookAndFeelTest, EveryFontIsLato)
{
    // A default font, a bold italic one and an unknown name. All must get the very same typeface
    // object, so neither name nor style makes a difference.
    const juce::Font requested[] = { juce::Font (12.0f), juce::Font ("Courier New", 30.0f, juce::Font::bold | juce::Font::italic), juce::Font ("Some Font", 7.0f, juce::Font::plain) };

    auto first = lnf.getTypefaceForFont (requested[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Lato");

    for (auto& font : requested)
        EXPECT_EQ (lnf.getTypefaceForFont (font), first);
}

TEST_F (LookAndFeelTest, AlertButtonsAre22PixelsHigh)
{
    EXPECT_EQ (lnf.getAlertWindowButtonHeight(), 22);
}

TEST_F (LookAndFeelTest, ToggleBoxIsCentredVertically)
{
    // Off: a closed square from (3, 3) to (17, 17), drawn 4 pixels lower in a 30-pixel button.
    for (auto [height, dy] : { std::pair { 22, 0 }, std::pair { 30, 4 } })
    {
        juce::ToggleButton toggle;
        toggle.setLookAndFeel (&lnf);
        toggle.setSize (100, height);

        auto image = blankImage (100, height);
        juce::Graphics g (image);
        lnf.drawToggleButton (g, toggle, false, false);

        // The first two points are on the middle of the left and bottom edges, and the third is
        // inside, where nothing may be drawn. The shift of 4 is half of what a 30-pixel button has
        // over a 22-pixel one.
        EXPECT_EQ (image.getPixelAt (3, 10 + dy).getARGB(), 0xffffffffu) << height;
        EXPECT_EQ (image.getPixelAt (10, 17 + dy).getARGB(), 0xffffffffu) << height;
        EXPECT_EQ (image.getPixelAt (10, 10 + dy).getAlpha(), 0) << height;
        toggle.setLookAndFeel (nullptr);
    }
}
