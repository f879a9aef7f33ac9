#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The program's flat, dark-grey look, with every text set in Lato Regular.

    One instance exists, owned by the main screen and installed as the
    framework-wide default, so it also draws the changelog window.
*/
class VantorelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    VantorelLookAndFeel();
    ~VantorelLookAndFeel() override;

    static constexpr juce::uint32 paletteDark = 0xff404040;
    static constexpr juce::uint32 paletteLight = 0xffa0a0a0;
    static constexpr int focusRingThickness = 2;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    int getAlertWindowButtonHeight() override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress, const juce::String& textToShow) override;

private:
    void setPaletteColours();

    juce::Typeface::Ptr latoTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelLookAndFeel)
};
