/*
 * Paints buttons, toggles and progress bars as flat grey shapes and supplies their colours and
 * typeface. The constructor takes the typeface once and fills the colour table; the drawing
 * methods then run when JUCE repaints a component and read colours back through findColour(), so a
 * colour set on one component wins over the table. A button's hover, press and toggle looks are
 * brightness factors that shade() applies while drawing. The drawing methods store nothing between
 * calls: even the moving stripes take their position from the clock.
 */
#include "ui/VantorelLookAndFeel.h"

#include "ui/ScreenAssets.h"

namespace
{
// Both greys have equal channels, 64 here and 160 for light, so shade() moves them along the grey
// scale without adding a tint.
const juce::Colour dark { VantorelLookAndFeel::paletteDark };
const juce::Colour light { VantorelLookAndFeel::paletteLight };

// Scales brightness only and keeps the alpha. A factor above 1 stops at full brightness: light at
// 1.4 goes from 160 to about 224 per channel, dark at 0.6 from 64 to about 38.
juce::Colour shade (juce::Colour colour, float factor)
{
    return colour.withMultipliedBrightness (factor);
}

void fillStripes (juce::Graphics& g, int width, int height)
{
    const int period = 2 * height;
    const float half = (float) (period / 2);

    // With no height, the modulo below would divide by zero and the loop would never advance.
    if (period <= 0)
        return;

    // Grows by one pixel every 15 ms and wraps after a period, where the pattern repeats, so no
    // jump shows. A bar 20 high has a period of 40: its stripes slide left by one period in 600
    // ms.
    const int offset = (int) ((juce::Time::getMillisecondCounter() / 15) % (juce::uint32) period);

    juce::Path stripes;

    // Each stripe leans left towards the bottom by half a period, so one whose top starts past the
    // right edge can still show lower down; running on to width + period covers it. On the left,
    // the stripe before -offset would end outside the bar.
    for (int x = -offset; x < width + period; x += period)
    {
        const auto left = (float) x;
        stripes.startNewSubPath (left, 1.0f);
        stripes.lineTo (left + half, 1.0f);
        stripes.lineTo (left, (float) height - 1.0f);
        stripes.lineTo (left - half, (float) height - 1.0f);
        stripes.closeSubPath();
    }

    g.fillPath (stripes);
}
} // namespace

// The face is kept for the object's whole life because getTypefaceForFont() hands it out for every
// font; asking ScreenAssets each time would make a new typeface after the first.
VantorelLookAndFeel::VantorelLookAndFeel()
    : latoTypeface (ScreenAssets::getLatoTypeface())
{
    setPaletteColours();
    // This name does not decide the face drawn here, since getTypefaceForFont() ignores the font
    // it is given.
    setDefaultSansSerifTypefaceName ("Lato");
}

VantorelLookAndFeel::~VantorelLookAndFeel() = default;

void VantorelLookAndFeel::setPaletteColours()
{
    const juce::Colour transparent { 0x00000000 };

    // On and off share one colour because drawButtonBackground() shows the toggled state itself,
    // with a darker shade.
    setColour (juce::TextButton::buttonColourId, dark);
    setColour (juce::TextButton::buttonOnColourId, dark);
    setColour (juce::TextButton::textColourOffId, light);
    setColour (juce::TextButton::textColourOnId, light);

    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::textColourId, light);
    setColour (juce::Label::outlineColourId, transparent);
    // While a label is edited its contrast rises: the background drops to about 38 per channel and
    // the text climbs to about 224.
    setColour (juce::Label::backgroundWhenEditingColourId, shade (dark, 0.6f));
    setColour (juce::Label::textWhenEditingColourId, shade (light, 1.4f));
    setColour (juce::Label::outlineWhenEditingColourId, transparent);

    setColour (juce::TextEditor::highlightColourId, dark);
    setColour (juce::TextEditor::highlightedTextColourId, shade (light, 1.4f));
    setColour (juce::CaretComponent::caretColourId, shade (light, 1.4f));

    setColour (juce::PopupMenu::backgroundColourId, light);
    setColour (juce::PopupMenu::textColourId, dark);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, shade (light, 0.8f));
    setColour (juce::PopupMenu::highlightedTextColourId, dark.withBrightness (1.4f));

    setColour (juce::AlertWindow::backgroundColourId, dark);
    setColour (juce::AlertWindow::outlineColourId, juce::Colours::black);
    setColour (juce::AlertWindow::textColourId, light);

    setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    setColour (juce::ToggleButton::tickColourId, juce::Colours::white);

    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff555555));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff808080));
}

juce::Typeface::Ptr VantorelLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // Every font, whatever its name, style or height, is drawn with the one embedded face.
    return latoTypeface;
}

// With the palette's dark as background, the face is about 51 per channel at rest, 38 when toggled
// or pressed and 89 under the mouse.
void VantorelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isHighlighted, bool isDown)
{
    // The last rule that applies wins: pressed beats hover beats toggled.
    auto face = shade (backgroundColour, 0.8f);

    if (button.getToggleState())
        face = shade (backgroundColour, 0.6f);

    if (isHighlighted)
        face = shade (backgroundColour, 1.4f);

    if (isDown)
        face = shade (backgroundColour, 0.6f);

    g.setColour (face);
    g.fillAll();

    // The keyboard's place: a light ring along the flat face's edge, clear of the text.
    if (button.hasKeyboardFocus (false))
    {
        // Drawn after the fill, which would otherwise cover it. drawRect() puts its thickness
        // inside the bounds, so the ring is not clipped.
        g.setColour (shade (light, 1.4f));
        g.drawRect (button.getLocalBounds(), focusRingThickness);
    }
}

void VantorelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown)
{
    const int width = button.getWidth();
    const int height = button.getHeight();

    g.setFont ((float) height * 0.8f);

    auto colour = button.findColour (juce::TextButton::textColourOffId);

    // All three states brighten by the same 1.4, so their order matters only for a button whose on
    // and off text colours differ; the palette gives both the same grey.
    if (isDown)
        colour = shade (button.findColour (juce::TextButton::textColourOnId), 1.4f);

    if (isHighlighted)
        colour = shade (button.findColour (juce::TextButton::textColourOffId), 1.4f);

    if (button.getToggleState())
        colour = shade (button.findColour (juce::TextButton::textColourOnId), 1.4f);

    g.setColour (colour);

    // The indents keep the text off the edges, and a side joined to a neighbouring button gets
    // less. For a button 100 x 22, cornerSize is 11, so a free side gets 2 + 11 / 2 = 7 and a
    // joined one 2 + 11 / 4 = 4; with both sides free, 86 pixels remain for the text.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int fontHeight = juce::roundToInt ((float) height * 0.8f);
    const int cornerSize = juce::jmin (width, height) / 2;
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;

    // On a very narrow button the indents use up the whole width: at 2 pixels wide, textWidth is
    // -2 and no text is drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2, juce::Justification::centred, 2);
}

void VantorelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // Drawn for a 22-pixel-high button, then moved to the button's vertical centre.
    const float dy = ((float) button.getHeight() - 22.0f) / 2.0f;
    const bool isOn = button.getToggleState();

    juce::Path box;

    if (isOn)
    {
        // Left open where the tick leaves the box.
        box.startNewSubPath (13.0f, 3.0f);
        box.lineTo (3.0f, 3.0f);
        box.lineTo (3.0f, 17.0f);
        box.lineTo (9.0f, 17.0f);
        box.startNewSubPath (12.0f, 17.0f);
        box.lineTo (17.0f, 17.0f);
        box.lineTo (17.0f, 7.0f);
    }
    else
    {
        box.startNewSubPath (3.0f, 3.0f);
        box.lineTo (3.0f, 17.0f);
        box.lineTo (17.0f, 17.0f);
        box.lineTo (17.0f, 3.0f);
        box.closeSubPath();
    }

    g.setColour (button.findColour (juce::ToggleButton::tickColourId));
    g.strokePath (box,
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                  juce::AffineTransform::translation (0.0f, dy));

    if (isOn)
    {
        // Drawn on a small grid, then scaled by 22 / 9 and moved 3 to the right. Its low point (3,
        // 6) lands near (10.3, 14.7), over the gap from 9 to 12 in the box's bottom edge, and its
        // end (6, 0) near (17.7, 0), beyond the open top right corner. Changing the scale means
        // moving those gaps too.
        juce::Path tick;
        tick.startNewSubPath (1.5f, 3.0f);
        tick.lineTo (3.0f, 6.0f);
        tick.lineTo (6.0f, 0.0f);

        g.strokePath (tick,
                      juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                      juce::AffineTransform::scale (22.0f / 9.0f).translated (3.0f, dy));
    }

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (20.0f);
    // The text starts at 27, clear of the box and tick, and the 29 taken off the width leaves 2
    // pixels free on the right.
    g.drawFittedText (button.getButtonText(), 27, 0, button.getWidth() - 29, button.getHeight(), juce::Justification::centredLeft, 10);
}

int VantorelLookAndFeel::getAlertWindowButtonHeight()
{
    return 22;
}

void VantorelLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress, const juce::String& textToShow)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);
    // Set before the branch because both the solid fill and fillStripes() paint with the current
    // colour.
    g.setColour (foreground);

    // The range is half open: 0 gives an empty bar, while 1.0 itself, like a negative value, goes
    // to the stripes.
    if (progress >= 0.0 && progress < 1.0)
    {
        // The fill keeps a one-pixel margin on each side: a bar 202 wide at 0.25 gets 50 of its
        // 200 inner pixels.
        const double fillWidth = juce::jlimit (0.0, (double) (width - 2), progress * (double) (width - 2));
        g.fillRect (juce::Rectangle<float> (1.0f, 1.0f, (float) fillWidth, (float) (height - 2)));
    }
    else
    {
        // No fraction known yet: moving stripes, driven by the bar's own repaints.
        fillStripes (g, width, height);
    }

    if (textToShow.isNotEmpty())
    {
        // The text can lie across both the filled and the empty part, so its colour has to stand
        // out from both.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) height * 0.7f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}
