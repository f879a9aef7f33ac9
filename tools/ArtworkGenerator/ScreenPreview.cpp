#include "ScreenPreview.h"

#include "words/WindowWordsTable.h"

ScreenPreview::ScreenPreview (juce::Image background, juce::Path logo, juce::Typeface::Ptr typeface)
    : backgroundImage (std::move (background)),
      logoPath (std::move (logo)),
      font (typeface)
{
}

juce::Image ScreenPreview::render (WindowScreen shown) const
{
    const auto width = backgroundImage.getWidth() / 2;
    const auto height = backgroundImage.getHeight() / 2;

    juce::Image screen (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (screen);

    g.drawImage (backgroundImage, 0, 0, width, height, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
    paintLogo (g, width);

    g.setColour (juce::Colours::white);
    g.setFont (font.withHeight (20.0f));
    g.drawText (WindowWordsTable::heading, juce::Rectangle<float> (50.0f, 125.0f, (float) width - 100.0f, 50.0f), juce::Justification::centredTop, true);

    const auto& row = WindowWordsTable::rowFor (shown);

    // As in the window: the blank screen has no panel, and a screen without a caption no action button.
    if (shown != WindowScreen::blank)
        paintPanel (g, { 50.0f, 150.0f, (float) width - 100.0f, (float) height - 175.0f }, row.text);

    if (*row.caption != 0)
        paintButton (g, { (float) width / 2.0f - 75.0f, (float) height - 42.0f, 150.0f, 30.0f }, row.caption);

    paintButton (g, { (float) width - 150.0f, (float) height - 42.0f, 125.0f, 30.0f }, WindowWordsTable::changelogCaption);
    return screen;
}

void ScreenPreview::paintLogo (juce::Graphics& g, int width) const
{
    // Copied because the transform changes the path in place and this method is const.
    auto logo = logoPath;
    const auto bounds = logo.getBounds();
    const auto boxWidth = (float) width - 100.0f;
    // The box takes its height from the path's own proportions, so the path needs a width above
    // zero. At 600 wide the box is 500 across, and a path 4.5 times as wide as high would get
    // about 111 in height.
    logo.applyTransform (logo.getTransformToScaleToFit (50.0f, 20.0f, boxWidth, boxWidth * bounds.getHeight() / bounds.getWidth(), true, juce::Justification::centred));

    juce::DropShadow (juce::Colours::darkgrey, 10, {}).drawForPath (g, logo);
    g.setColour (juce::Colours::white);
    g.fillPath (logo);
}

void ScreenPreview::paintPanel (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& text) const
{
    g.setColour (juce::Colour (0x99000000));
    g.fillRoundedRectangle (panel, 10.0f);

    g.setColour (juce::Colours::white);
    g.setFont (font.withHeight (20.0f));
    g.drawFittedText (text, panel.toNearestIntEdges().withTrimmedBottom (20), juce::Justification::centred, 10, 0.0f);
}

void ScreenPreview::paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& caption) const
{
    g.setColour (juce::Colour (0xff404040));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (font.withHeight (14.0f));
    // The final true lets a caption too wide for its button end in an ellipsis.
    g.drawText (caption, bounds, juce::Justification::centred, true);
}
